// Storing judges' scores: one live record per judge and player, item scores replaced atomically.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

#include "fixture.hpp"
#include "store/audit.hpp"
#include "store/grade_item.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

ScoreEntry Entry(std::string player, std::string judge, std::string score,
                 std::optional<std::vector<std::pair<std::string, std::string>>> items = std::nullopt) {
  return {.acid = "1",
          .grade_id = "1",
          .player_id = std::move(player),
          .judges_id = std::move(judge),
          .score = std::move(score),
          .item_scores = std::move(items)};
}

std::vector<std::string> LiveItemScores(std::int64_t log_id) {
  std::vector<std::string> scores;
  for (const auto& item : GradeLogItem::GetList({{"grade_log_id", std::to_string(log_id)}}).list) {
    scores.push_back(item.item_id + "=" + item.score);
  }
  return scores;
}

TEST(StoreScore, CreatesOnceThenUpdates) {
  TempDatabase db;
  auto first = GradeLog::StoreScore(Entry("7", "3", "85.50", {{{"1", "40.50"}, {"2", "45"}}}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->score, "85.50");  // pushed as sent
  EXPECT_EQ(first->judges_type, "0");
  EXPECT_GT(first->create_time, 0);
  // Read back canonically; item scores keep their text.
  EXPECT_EQ(GradeLog::Detail(first->id)->score, "85.5");
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"1=40.50", "2=45"}));

  db.Exec("UPDATE kt_ev_grade_log SET update_time = 5");
  auto second = GradeLog::StoreScore(Entry("7", "3", "90", {{{"3", "90"}}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->score, "90");
  EXPECT_EQ(second->update_time, 5);  // the record as found
  EXPECT_GT(db.Int("SELECT update_time FROM kt_ev_grade_log WHERE id = 1"), 5);
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"3=90"}));

  // Without item scores the stored ones stay; an empty set clears them.
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "")));
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"3=90"}));
  EXPECT_EQ(GradeLog::Detail(first->id)->score, "");
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "91", std::vector<std::pair<std::string, std::string>>{})));
  EXPECT_TRUE(LiveItemScores(first->id).empty());
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log"), 1);

  // A deleted record does not block a new one.
  ASSERT_TRUE(GradeLog::Del({{"id", first->id}}));
  auto fresh = GradeLog::StoreScore(Entry("7", "3", "70"));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, first->id);
}

TEST(StoreScore, RacingFirstScoresMakeOneRecord) {
  TempDatabase db;
  constexpr int kPlayers = 40;
  auto judge = [](std::string judge_id) {
    for (int player = 1; player <= kPlayers; ++player) {
      auto stored = GradeLog::StoreScore(Entry(std::to_string(player), "1", judge_id, {{{"1", judge_id}}}));
      EXPECT_TRUE(stored) << stored.error().message;
    }
  };
  std::thread a(judge, "10"), b(judge, "20");
  a.join();
  b.join();
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log WHERE delete_time IS NULL"), kPlayers);
  // Each record holds exactly the item scores of whichever write came last.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item WHERE delete_time IS NULL"), kPlayers);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log l JOIN kt_ev_grade_log_item i ON i.grade_log_id = l.id "
                   "AND i.delete_time IS NULL WHERE i.score <> l.score"),
            0);
}

TEST(StoreScore, BatchIsolatesAFailingScore) {
  TempDatabase db;
  // A real failure inside the second score's savepoint, after its record was written.
  db.Exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON kt_ev_grade_log_item WHEN NEW.score = 'bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<ScoreEntry> batch{Entry("1", "1", "80", {{{"1", "80"}}}),
                                      Entry("2", "1", "85", {{{"1", "85"}, {"2", "bad"}}}),
                                      Entry("3", "1", "90", {{{"1", "90"}}})};
  auto results = GradeLog::StoreScores(batch);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().message, "refused");
  EXPECT_TRUE(results[2]);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log"), 2);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log WHERE player_id = '2'"), 0);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item"), 2);
  EXPECT_FALSE((*GradeDB()->Conn())->InTransaction());
}

// More item scores than one insert statement carries: all stored in the order sent, the old ones retired
// (kept, deleted) and both sets in the audit row.
TEST(StoreScore, ManyItemScoresAreReplacedWholeAndAudited) {
  TempDatabase db;
  auto items = [](int count, const std::string& score) {
    std::vector<std::pair<std::string, std::string>> all;
    for (int i = count; i >= 1; --i) all.emplace_back(std::to_string(i), score);  // not in id order
    return all;
  };
  auto first = GradeLog::StoreScore(Entry("7", "3", "80", items(37, "2")));
  ASSERT_TRUE(first) << first.error().message;
  auto second = GradeLog::StoreScore(Entry("7", "3", "81", items(17, "3.50")));
  ASSERT_TRUE(second) << second.error().message;

  std::vector<std::string> expected;
  for (int i = 17; i >= 1; --i) expected.push_back(std::to_string(i) + "=3.50");
  EXPECT_EQ(LiveItemScores(first->id), expected);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item WHERE delete_time IS NOT NULL AND score = '2'"), 37);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item"), 37 + 17);

  auto trail = AuditList({{"acid", "1"}}, "1", "10");
  ASSERT_EQ(trail.list.size(), 2u);
  const auto& changed = trail.list[0];
  EXPECT_EQ(changed.action, "changed");
  EXPECT_EQ(changed.old_score, "80");
  EXPECT_EQ(changed.new_score, "81");
  std::map<std::string, std::string> old_items, new_items;
  for (int i = 1; i <= 37; ++i) old_items[std::to_string(i)] = "2";
  for (int i = 1; i <= 17; ++i) new_items[std::to_string(i)] = "3.50";
  EXPECT_EQ(changed.old_items, ItemScoresJson(old_items));
  EXPECT_EQ(changed.new_items, ItemScoresJson(new_items));
  EXPECT_EQ(trail.list[1].action, "created");
  EXPECT_EQ(trail.list[1].old_items, "");
}

// The retired item scores are exactly the record's, even when another record's lie between them.
TEST(StoreScore, RetiringLeavesOtherRecordsItemScoresAmongThem) {
  TempDatabase db;
  auto a = GradeLog::StoreScore(Entry("7", "3", "80", {{{"1", "40"}, {"2", "40"}}}));
  auto b = GradeLog::StoreScore(Entry("8", "3", "70", {{{"1", "35"}}}));
  ASSERT_TRUE(a && b);
  ASSERT_TRUE(GradeLogItem::Create({{"acid", "1"}, {"item_id", "3"}, {"grade_log_id", a->id}, {"score", "9"}}));
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "81", {{{"2", "41"}}})));
  EXPECT_EQ(LiveItemScores(a->id), (std::vector<std::string>{"2=41"}));
  EXPECT_EQ(LiveItemScores(b->id), (std::vector<std::string>{"1=35"}));
  EXPECT_EQ(AuditList({{"acid", "1"}, {"player_id", "7"}}, "1", "1").list.at(0).old_items,
            R"({"1":"40","2":"40","3":"9"})");
}

// A later score changes the record in place; a record whose player has moved to another round (or
// activity) since follows it.
TEST(StoreScore, ALaterScoreKeepsTheRecordAndFollowsAMovedPlayer) {
  TempDatabase db;
  auto first = GradeLog::StoreScore(Entry("7", "3", "80"));
  ASSERT_TRUE(first);
  auto moved = Entry("7", "3", "82.5");
  moved.acid = "2";
  moved.grade_id = "5";
  auto second = GradeLog::StoreScore(moved);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->grade_id, "1");  // the working record as found
  EXPECT_EQ(db.Text("SELECT acid || '/' || grade_id || '/' || score FROM kt_ev_grade_log"), "2/5/82.5");
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "83.5")));
  EXPECT_EQ(db.Text("SELECT acid || '/' || grade_id || '/' || score FROM kt_ev_grade_log"), "1/1/83.5");
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log"), 1);
}

// The judge's sign-in reads a judge's item scores for a player through its records; after each change in
// the table it must list exactly what the list by judge and player lists, for every judge and player.
TEST(GradeLogItem, OfJudgeListsWhatTheJudgeAndPlayerConditionsList) {
  TempDatabase db;
  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  auto score = [](std::string player, std::string judge, std::string total,
                  std::optional<std::vector<std::pair<std::string, std::string>>> items) {
    return [=] { ASSERT_TRUE(GradeLog::StoreScore(Entry(player, judge, total, items))); };
  };
  auto live_id = [&](const char* player, const char* judge) {
    return db.Int(std::string("SELECT id FROM kt_ev_grade_log WHERE delete_time IS NULL AND player_id = '") + player +
                  "' AND judges_id = '" + judge + "'");
  };
  const std::vector<Change> changes{
      {"a first score", score("1", "1", "80", {{{"1", "40"}, {"2", "40"}}})},
      {"a changed score", score("1", "1", "85", {{{"1", "45"}, {"2", "40"}}})},
      {"another judge, same player", score("1", "2", "70", {{{"1", "35"}, {"2", "35"}}})},
      {"same judge, another player", score("2", "1", "60", {{{"1", "30"}}})},
      {"a score without items keeps them", score("1", "1", "86", std::nullopt)},
      {"the organiser deletes the record (its items stay)",
       [&] { ASSERT_TRUE(GradeLog::Del({{"id", live_id("1", "1")}})); }},
      {"the judge scores again: a new record", score("1", "1", "90", {{{"1", "50"}, {"2", "40"}}})},
      {"and again", score("1", "1", "91", {{{"2", "41"}}})},
      {"a round cleared", [&] { ASSERT_TRUE(GradeLog::Clear({{"grade_id", "1"}})); }},
      {"scores after the clear", score("1", "2", "71", {{{"1", "36"}}})},
      {"a judge's item scores deleted", [&] { ASSERT_TRUE(GradeLogItem::Del({{"judges_id", "2"}})); }},
  };
  for (const auto& change : changes) {
    change.apply();
    for (const std::string player : {"1", "2", "3", ""}) {
      for (const std::string judge : {"1", "2"}) {
        auto expected = GradeLogItem::GetList({{"judges_id", judge}, {"player_id", player}});
        auto found = GradeLogItem::OfJudge(player, judge);
        ASSERT_FALSE(found.error) << change.what;
        std::vector<std::int64_t> expected_ids, found_ids;
        for (const auto& item : expected.list) expected_ids.push_back(item.id);
        for (const auto& item : found.list) found_ids.push_back(item.id);
        EXPECT_EQ(found_ids, expected_ids) << change.what << ": player " << player << ", judge " << judge;
        EXPECT_EQ(found.count, expected.count) << change.what;
      }
    }
  }
  // The deleted record's item scores are among the judge's: the case the deleted records' index serves.
  EXPECT_EQ(GradeLogItem::OfJudge("1", "1").count, 3);
}

TEST(GradeLogItem, CreateAndAfterFind) {
  TempDatabase db;
  ASSERT_TRUE(GradeItem::Create({{"acid", "1"}, {"name", "Voice"}, {"max_score", "10"}, {"min_score", "1"}}));
  auto a = GradeLogItem::Create({{"acid", "1"}, {"item_id", 1}, {"grade_log_id", 5}, {"score", 9.5}});
  auto b = GradeLogItem::Create({{"acid", "1"}, {"item_id", "2"}, {"grade_log_id", "5"}, {"score", 90}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->score, "9.5");
  auto list = GradeLogItem::GetList({{"grade_log_id", "5"}});
  ASSERT_EQ(list.list.size(), 2u);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.list[0].score, "9.5");
  EXPECT_EQ(list.list[0].item_id, "1");
  EXPECT_EQ(list.list[0].item_name, "Voice");
  EXPECT_EQ(list.list[0].max_score, "10");
  EXPECT_EQ(list.list[0].min_score, "1");
  EXPECT_EQ(list.list[1].score, "90");
  EXPECT_EQ(list.list[1].item_name, "");  // no such item
  EXPECT_EQ(list.list[0].player_id, "");  // a missing key stores empty text
}

}  // namespace
}  // namespace grade::store
