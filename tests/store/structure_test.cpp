// Rounds, captions, players, items and judges, with the judge cascades.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "store/audit.hpp"
#include "store/grade.hpp"
#include "store/grade_item.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

// Creating a round also writes its captions, with other texts than the defaults a captions read
// falls back on. That difference is how the test tells the two sources apart.
TEST(Structure, RoundCaptions) {
  TempDatabase db;
  auto round = Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}});
  ASSERT_TRUE(round);
  EXPECT_EQ(round->id, 1);
  // Finds the row that Grade::Create wrote for round 1; had it not, this read would have made one
  // with the default texts checked for round 7 below.
  auto seeded = GradePlayerInfo::Detail("1", "1");
  ASSERT_TRUE(seeded);
  EXPECT_EQ(seeded->column_1, "姓名");
  EXPECT_EQ(seeded->column_2, "项目名称");
  EXPECT_EQ(seeded->column_3, "");
  EXPECT_EQ(seeded->grade_id, "1");
  EXPECT_EQ(seeded->acid, "1");

  // A round without captions gets defaults once; later reads find the same row.
  auto created = GradePlayerInfo::Detail("7", "1");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->column_1, "选手编号");
  EXPECT_EQ(created->column_2, "选手姓名");
  auto again = GradePlayerInfo::Detail("7", "1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, created->id);
  // One row came with round 1 and one from the first read of round 7; the second read added none.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_player_info"), 2);

  auto listed = GradePlayerInfo::GetList({{"grade_id", "1"}});
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->at(0).id, seeded->id);
}

// Fills four tables with the same sort texts and expects the same order from each list call.
TEST(Structure, ListOrders) {
  TempDatabase db;
  // Numeric sort: "20" before "100"; equal sort keys by id, except players (database order).
  for (const char* sort : {"100", "20", "20", "3"}) {
    ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", sort}, {"sort", sort}}));
    ASSERT_TRUE(GradeItem::Create({{"acid", "1"}, {"name", sort}, {"sort", sort}}));
    ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"info", sort}, {"sort", sort}}));
    ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "1"}, {"sort", sort}}));
  }
  // Ids 1 to 4 got sorts 100, 20, 20 and 3, so ascending numbers give 4, 2, 3, 1. Comparing as
  // text would give 1, 2, 3, 4, because "100" < "20" < "3".
  const std::vector<std::int64_t> expected{4, 2, 3, 1};
  auto ids = [](const auto& list) {
    std::vector<std::int64_t> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(Grade::GetList({{"acid", "1"}}, "1", "10").list), expected);
  EXPECT_EQ(ids(GradeJudges::GetList({{"acid", "1"}}, "1", "10").list), expected);
  auto items = GradeItem::GetList({{"acid", "1"}});
  EXPECT_EQ(ids(items.list), expected);
  EXPECT_EQ(items.count, 4);
  auto players = GradePlayer::GetList({{"acid", "1"}, {"grade_id", "1"}}, "1", "10");
  ASSERT_EQ(players.list.size(), 4u);
  // Only the ends are checked for players: ids 2 and 3 share sort 20 and their order is not fixed.
  EXPECT_EQ(players.list[0].id, 4);
  EXPECT_EQ(players.list[3].id, 1);
}

// Checks how far each way of deleting judges reaches into the score records and item scores.
TEST(Structure, JudgeCascades) {
  struct Case {
    const char* name;
    bool clear;
    Conditions conditions;
    std::int64_t live_judges, live_logs, live_items;  // of activity 1, which has 2 judges
  };
  // Activity 1 starts with 2 judges, 2 score records and 4 item scores. Deleting judge 1 leaves 1,
  // 1 and 2; deleting by activity with Del removes both judges but leaves 2 records and 4 items,
  // which only Clear takes along.
  const Case cases[] = {
      {"Del by id takes the judge's scores", false, {{"id", 1}}, 1, 1, 2},
      {"Del by id as text", false, {{"id", "1"}}, 1, 1, 2},
      {"Del by acid alone takes no scores", false, {{"acid", "1"}}, 0, 2, 4},
      {"Clear takes the activity's scores", true, {{"acid", "1"}}, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh database for each case restarts the ids at 1, which the conditions by id depend on.
    TempDatabase db;
    // The order matters: the judges get ids 1, 2 and 3, and the loop below uses those numbers as
    // judges_id and gives the third to activity 2.
    for (const char* acid : {"1", "1", "2"}) ASSERT_TRUE(GradeJudges::Create({{"acid", acid}}));
    // Judges 1 and 2 of activity 1 and judge 3 of activity 2 each score one player with two items.
    for (int judge = 1; judge <= 3; ++judge) {
      ScoreEntry entry{.acid = judge == 3 ? "2" : "1",
                       .grade_id = "1",
                       .player_id = "1",
                       .judges_id = std::to_string(judge),
                       .score = "90",
                       .item_scores = {{{"1", "45"}, {"2", "45"}}}};
      ASSERT_TRUE(GradeLog::StoreScore(entry));
    }
    auto done = c.clear ? GradeJudges::Clear(c.conditions) : GradeJudges::Del(c.conditions);
    EXPECT_TRUE(done);
    // Deleted rows stay in their tables with a delete_time, so only rows without one are counted.
    auto live = [&](const char* table) {
      return db.Int(std::string("SELECT count(*) FROM ") + table + " WHERE acid = '1' AND delete_time IS NULL");
    };
    EXPECT_EQ(live("kt_ev_grade_judges"), c.live_judges);
    EXPECT_EQ(live("kt_ev_grade_log"), c.live_logs);
    EXPECT_EQ(live("kt_ev_grade_log_item"), c.live_items);
    // The other activity is never touched.
    EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item WHERE acid = '2' AND delete_time IS NULL"), 2);
  }
}

// A cascade is all or nothing: when any of its deletes fails (here a trigger refuses it), the judges,
// their score records, item scores and audit rows stay as they were and the error comes back.
TEST(Structure, FailingJudgeCascadeDeletesNothing) {
  struct Case {
    const char* name;
    bool clear;
    const char* refusing_table;  // none: the cascade succeeds
    bool audited;                // inside the organiser's audited change, as the delete route runs it
  };
  // Aiming the refusal at each table in turn stops the cascade at different points, so whatever
  // had already been deleted must be restored too.
  const Case cases[] = {
      {"Del, item scores refused", false, "kt_ev_grade_log_item", false},
      {"Del, score records refused", false, "kt_ev_grade_log", false},
      {"Del, the judge refused", false, "kt_ev_grade_judges", false},
      {"Clear, item scores refused", true, "kt_ev_grade_log_item", false},
      {"audited Del, item scores refused", false, "kt_ev_grade_log_item", true},
      {"audited Clear, item scores refused", true, "kt_ev_grade_log_item", true},
      {"audited Del succeeds", false, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    for (int judge = 1; judge <= 2; ++judge) {
      ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}}));
      ASSERT_TRUE(GradeLog::StoreScore({.acid = "1",
                                        .grade_id = "1",
                                        .player_id = "1",
                                        .judges_id = std::to_string(judge),
                                        .score = "90",
                                        .item_scores = {{{"1", "45"}, {"2", "45"}}}}));
    }
    // Storing the scores above already wrote audit rows, so the failure check compares with this
    // count rather than with zero.
    const std::int64_t audit_rows = db.Int("SELECT count(*) FROM kt_ev_grade_audit");
    if (c.refusing_table) {
      // Deletes here are updates of delete_time, so the trigger stops them while inserts still
      // pass. In SQLite, ABORT undoes only the failing statement and leaves the transaction open;
      // the cascade's earlier deletes come back only if the code rolls them back.
      db.Exec(std::string("CREATE TRIGGER refuse BEFORE UPDATE OF delete_time ON ") + c.refusing_table +
              " BEGIN SELECT RAISE(ABORT, 'delete refused'); END");
    }
    // Kept as a callable so that AuditedChange can run it inside its own change, while the
    // unaudited cases call it directly.
    auto cascade = [&] { return c.clear ? GradeJudges::Clear({{"acid", "1"}}) : GradeJudges::Del({{"id", 1}}); };
    // These select score records for the audit, not judges: judge 1 is found by judges_id here,
    // but by id in the judges table above.
    const Conditions scores = c.clear ? Conditions{{"acid", "1"}} : Conditions{{"judges_id", "1"}};
    auto done = c.audited ? AuditedChange(scores, "deleted", {.actor = "organiser", .terminal = "", .reason = ""}, cascade) : cascade();
    auto live = [&](const char* table) {
      return db.Int(std::string("SELECT count(*) FROM ") + table + " WHERE delete_time IS NULL");
    };
    if (!c.refusing_table) {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_EQ(live("kt_ev_grade_judges"), 1);
      EXPECT_EQ(live("kt_ev_grade_log"), 1);
      EXPECT_EQ(live("kt_ev_grade_log_item"), 2);
      // Joins the newest audit row into one text. The brackets make an empty new score visible,
      // and it must be empty text: a NULL in any part would turn the whole SQLite expression into
      // NULL.
      EXPECT_EQ(db.Text("SELECT action || ' ' || old_score || ' ' || old_items || ' [' || new_score || ']'"
                        " FROM kt_ev_grade_audit ORDER BY id DESC LIMIT 1"),
                R"(deleted 90 {"1":"45","2":"45"} [])");
      // The checks below are for refused cascades only.
      continue;
    }
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().message.find("delete refused"), std::string::npos) << done.error().message;
    // All three tables must be back at their starting counts, whichever of them refused.
    EXPECT_EQ(live("kt_ev_grade_judges"), 2);
    EXPECT_EQ(live("kt_ev_grade_log"), 2);
    EXPECT_EQ(live("kt_ev_grade_log_item"), 4);
    EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_audit"), audit_rows);
    // Nothing is left open: the next write goes through.
    EXPECT_FALSE((*GradeDB()->Conn())->InTransaction());
    // This insert passes even when the refusing trigger sits on the judges table, because it fires
    // only on updates of delete_time.
    ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}}));
  }
}

}  // namespace
}  // namespace grade::store
