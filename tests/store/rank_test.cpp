// The ranking of a round, the joined listing, and how their numbers are shown.
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "store/grade.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/number_format.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

TEST(NumberFormat, Table) {
  struct Case {
    const char* value;
    const char* round_num;
    const char* shown;
  };
  // Text that is not wholly a finite number shows 0, which covers "12abc" and the overflowing
  // "1e400". Trailing zeros are dropped, so 85.50 shows as 85.5, and an empty round_num acts like
  // "0". Plain digits are kept from 0.0001 up to 1e20, while 0.00001 and 1e21 switch to exponent
  // form. A negative value that rounds to zero loses its sign: -0.001 with two decimals is "0".
  const Case cases[] = {
      {"87.666", "2", "87.67"},
      {"85.50", "2", "85.5"},
      {"90", "2", "90"},
      {"", "2", "0"},
      {"abc", "2", "0"},
      {"12abc", "2", "0"},
      {"inf", "2", "0"},
      {"1e400", "2", "0"},
      {"+7.5", "2", "7.5"},
      {"-3.14159", "3", "-3.142"},
      {"87.75", "0", "88"},
      {"87.75", "", "88"},
      {"87.75", "1", "87.8"},
      {"87.75", "02", "87.75"},
      {"0.125", "2", "0.12"},   // an exact tie rounds to the even digit
      {"0.375", "2", "0.38"},
      {"2.5", "0", "2"},
      {"3.5", "0", "4"},
      {"1.005", "2", "1"},      // 1.005 is just below the tie as a double
      {"2.675", "2", "2.67"},
      {"87.75", "x", "0"},      // a round_num that is no decimal integer shows 0
      {"87.75", "-1", "0"},
      {"87.75", " 2", "0"},
      {"85", "1000000000000", "85"},
      {"0.0001", "4", "0.0001"},
      {"0.00001", "5", "1e-05"},
      {"0.000012345", "9", "1.2345e-05"},
      {"123456789.125", "2", "123456789.12"},
      {"1e20", "0", "100000000000000000000"},
      {"1e21", "2", "1e+21"},
      {"123456789012345678901234", "0", "1.2345678901234569e+23"},
      {"-0.001", "2", "0"},
  };
  for (const auto& c : cases) {
    // The quotes make an empty text, or the leading space of " 2", visible in a failure message.
    SCOPED_TRACE(std::string("'") + c.value + "' round_num '" + c.round_num + "'");
    EXPECT_EQ(FormatNumber(c.value, c.round_num), c.shown);
  }
}

// Activity 1, round 1 "R1" with players 1..n in sort order, judges 1..k.
void SeedRound(int players, const char* score_rule, const char* round_num = "2") {
  // The player, round and activity ids used by the tests are assumed and not read back, so this
  // needs a database with no rows yet.
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}}));
  // Sort and id start out equal, so unscored players are listed in id order until a test changes
  // one of them.
  for (int i = 1; i <= players; ++i) {
    ASSERT_TRUE(GradePlayer::Create({{"acid", "1"},
                                     {"grade_id", "1"},
                                     {"sort", std::to_string(i)},
                                     {"column_1", std::string("p").append(std::to_string(i))},
                                     {"img", "/upload/" + std::to_string(i) + ".png"}}));
  }
  ASSERT_TRUE(GradeSetting::Detail("1"));
  ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, {{"score_rule", score_rule}, {"round_num", round_num}}));
}

void Score(int player, int judge, const std::string& score) {
  // The judge is just an id here. The ranking tests create no judge rows, and the totals come out
  // all the same.
  ASSERT_TRUE(GradeLog::Create({{"acid", "1"},
                                {"grade_id", "1"},
                                {"player_id", std::to_string(player)},
                                {"judges_id", std::to_string(judge)},
                                {"score", score}}));
}

TEST(Rank, ScoringRules) {
  struct Case {
    const char* name;
    const char* rule;
    std::vector<const char*> scores;
    const char* total;
    // Cases that leave this out are shown with up to two decimals.
    const char* round_num = "2";
  };
  // Rule "0" drops the highest and the lowest score: 70, 80, 90, 100 leaves 80 and 90, hence 85,
  // while two scores leave nothing and give 0. The "80.0", "90", "100.00" case catches comparison
  // as text, where "100.00" sorts first and "90" last, which would leave 80 instead of 90. Means
  // such as 87.5 would show as 87 under integer division.
  const Case cases[] = {
      {"trimmed mean needs three scores", "0", {"80", "90"}, "0"},
      {"trimmed mean drops high and low", "0", {"80", "90", "100"}, "90"},
      {"trimmed mean of four", "0", {"70", "80", "90", "100"}, "85"},
      {"trimmed mean whatever the text form", "0", {"80.0", "90", "100.00"}, "90"},
      {"trimmed mean is no integer division", "0", {"80", "85", "90", "100"}, "87.5"},
      {"average", "1", {"85.5", "90"}, "87.75"},
      {"average is no integer division", "1", {"85", "90"}, "87.5"},
      {"average of texts with zeros", "1", {"85.00", "90.0"}, "87.5"},
      {"sum", "2", {"85.5", "90"}, "175.5"},
      {"any other rule sums", "x", {"85.5", "90"}, "175.5"},
      {"no decimals", "1", {"85.5", "90"}, "88", "0"},
      {"empty round_num", "1", {"85.5", "90"}, "88", ""},
      {"one decimal, tie to even", "1", {"85.5", "90"}, "87.8", "1"},
      {"bad round_num", "1", {"85.5", "90"}, "0", "a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case keeps the player's id at 1 and stops the scores of one case
    // from counting in the next.
    TempDatabase db;
    SeedRound(1, c.rule, c.round_num);
    for (std::size_t j = 0; j < c.scores.size(); ++j) Score(1, static_cast<int>(j) + 1, c.scores[j]);
    auto rank = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
    ASSERT_TRUE(rank);
    ASSERT_EQ(rank->size(), 1u);
    EXPECT_EQ(rank->at(0).total, c.total);
    // The one player ranks 1 even where the total is 0 for want of scores or because of a bad
    // round_num.
    EXPECT_EQ(rank->at(0).rank, 1);
  }
}

// Holds just what the ordering tests compare. The defaulted equality lets whole vectors be
// compared, and the stream operator lets a failing comparison print readable rows.
struct Row {
  std::int64_t player_id;
  std::string total;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << "{" << r.player_id << ", " << r.total << "}"; }

std::vector<Row> Rows(const std::vector<Result>& results) {
  std::vector<Row> rows;
  for (std::size_t i = 0; i < results.size(); ++i) {
    // Rank must be the row's position counted from 1, with no gaps and no sharing, even among
    // players who all have 0. Checking it here lets the callers compare ids and totals alone.
    EXPECT_EQ(results[i].rank, static_cast<std::int64_t>(i + 1));
    rows.push_back({results[i].player_id, results[i].total});
  }
  return rows;
}

TEST(Rank, Rows) {
  TempDatabase db;
  // Rule "1" is the mean, and each player scored below gets a single score, so the total equals
  // that score.
  SeedRound(4, "1");
  // Unscored: every live player in sort order, total 0.
  auto empty = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(empty);
  EXPECT_EQ(Rows(*empty), (std::vector<Row>{{1, "0"}, {2, "0"}, {3, "0"}, {4, "0"}}));
  EXPECT_EQ(empty->at(0).name, "R1");
  EXPECT_EQ(empty->at(0).column_1, "p1");
  EXPECT_EQ(empty->at(0).img, "/upload/1.png");

  Score(3, 1, "80");
  Score(2, 1, "95");
  Score(1, 1, "90");
  db.Exec("UPDATE kt_ev_grade_player SET sort = 0 WHERE id = 4");  // player 4 now sorts first
  ASSERT_TRUE(GradePlayer::Del({{"id", 1}}));                   // deleted, yet still ranked
  auto ranked = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(ranked);
  // Scored players come first, by total from high to low. Sort 0 moves player 4 ahead of other
  // unscored players at most, never ahead of a scored one. Deleting player 1 left the score in
  // place, which is why the row stays.
  EXPECT_EQ(Rows(*ranked), (std::vector<Row>{{2, "95"}, {1, "90"}, {3, "80"}, {4, "0"}}));
  EXPECT_EQ(ranked->at(1).column_1, "p1");  // the deleted player's columns

  // One player asked for: that player's row, then every other live player with total 0.
  auto one = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}, {"player_id", "3"}});
  ASSERT_TRUE(one);
  // Player 2 shows 0 despite a score of 95, because the condition lets only player 3's scores
  // count. Player 4 precedes player 2 by sort, 0 before 2. Player 1 is deleted and has no counted
  // score here, so the row is gone.
  EXPECT_EQ(Rows(*one), (std::vector<Row>{{3, "80"}, {4, "0"}, {2, "0"}}));

  // Deleted scores leave the ranking at once.
  ASSERT_TRUE(GradeLog::Del({{"player_id", "2"}}));
  auto after = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(after);
  // Without its score player 2 rejoins the unscored players, after player 4 by sort, and player 1
  // moves up to rank 1.
  EXPECT_EQ(Rows(*after), (std::vector<Row>{{1, "90"}, {3, "80"}, {4, "0"}, {2, "0"}}));
}

TEST(Rank, Lookups) {
  TempDatabase db;
  ASSERT_TRUE(Grade::Create({{"acid", "5"}, {"name", "R"}}));
  // The settings are created with their defaults when the activity has none.
  auto rank = GradeLog::Rank({{"acid", "5"}, {"grade_id", "1"}});
  ASSERT_TRUE(rank);
  // A round that exists but has no players is an empty ranking and not an error.
  EXPECT_TRUE(rank->empty());
  // Reading the ranking is what wrote this row, so Rank is not a pure read for an activity without
  // settings.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_setting WHERE acid = '5'"), 1);

  // An empty round id is an error here just like an unknown one, whereas GetList2 takes it to mean
  // the whole activity.
  for (const char* grade_id : {"2", ""}) {
    SCOPED_TRACE(std::string("round '") + grade_id + "'");
    auto missing = GradeLog::Rank({{"acid", "5"}, {"grade_id", grade_id}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "record not found");
  }
}

TEST(GetList2, FiltersPagingAndLabels) {
  TempDatabase db;
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}}));
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R2"}}));
  ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "1"}, {"column_3", "Alice"}}));
  ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "2"}, {"column_5", "Bob"}}));
  ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"info", "Judge A"}}));
  ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"info", "Judge B"}}));
  GradeSetting::Detail("1");
  // Records 1..4: (round, player, judge, score); record 4 is a viewer's; record 5 is deleted.
  auto add = [](const char* round, const char* player, const char* judge, const char* score) {
    ASSERT_TRUE(GradeLog::Create({{"acid", "1"}, {"grade_id", round}, {"player_id", player}, {"judges_id", judge},
                                  {"score", score}}));
  };
  add("1", "1", "1", "87.666");
  add("1", "1", "2", "90");
  add("2", "2", "1", "85.50");
  add("2", "2", "2", "70");
  add("2", "2", "3", "60");
  db.Exec("UPDATE kt_ev_grade_log SET judges_type = '1' WHERE id = 4");
  ASSERT_TRUE(GradeLog::Del({{"id", 5}}));

  struct Case {
    const char* name;
    Conditions conditions;
    const char* page;
    const char* limit;
    std::vector<std::string> ids;
    // Counts all matching records, not just those on the requested page.
    std::int64_t count;
  };
  // Records come newest first. Page 2 with limit 3 skips 4, 3 and 2 and returns 1, while the count
  // stays 4. The keyword "bo" finds "Bob" in column_5 whatever the letter case, which selects
  // player 2's records 3 and 4. With the limit 10000 the same keyword filters nothing.
  const Case cases[] = {
      {"one round", {{"acid", "1"}, {"grade_id", "1"}}, "1", "10", {"2", "1"}, 2},
      {"whole activity", {{"acid", "1"}, {"grade_id", ""}}, "1", "10", {"4", "3", "2", "1"}, 4},
      {"one judge", {{"acid", "1"}, {"grade_id", ""}, {"judges_id", "1"}}, "1", "10", {"3", "1"}, 2},
      {"one player", {{"acid", "1"}, {"grade_id", ""}, {"player_id", "2"}}, "1", "10", {"4", "3"}, 2},
      {"keyword", {{"acid", "1"}, {"grade_id", ""}, {"keyword", "bo"}}, "1", "10", {"4", "3"}, 2},
      {"keyword ignored by the export", {{"acid", "1"}, {"grade_id", ""}, {"keyword", "bo"}}, "1", "10000",
       {"4", "3", "2", "1"}, 4},
      {"second page", {{"acid", "1"}, {"grade_id", ""}}, "2", "3", {"1"}, 4},
      {"bad limit: no rows, still counted", {{"acid", "1"}, {"grade_id", ""}}, "1", "", {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = GradeLog::GetList2(c.conditions, c.page, c.limit);
    // The empty limit is held to this too: it yields no rows, but no error either.
    EXPECT_FALSE(result.error.has_value());
    std::vector<std::string> ids;
    for (const auto& row : result.list) ids.push_back(row.id);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(result.count, c.count);
  }

  auto all = GradeLog::GetList2({{"acid", "1"}, {"grade_id", ""}}, "1", "10");
  ASSERT_EQ(all.list.size(), 4u);
  // The list runs backwards, so index 0 is record 4 and index 3 is record 1.
  const auto& viewer = all.list[0];
  EXPECT_EQ(viewer.judges_type, "观众");
  EXPECT_EQ(viewer.judges, "Judge B");
  EXPECT_EQ(viewer.name, "R2");
  EXPECT_EQ(viewer.column_5, "Bob");
  // No test step sets round_num, so these scores are shown with the default settings: 85.50
  // becomes 85.5 and 87.666 becomes 87.67.
  EXPECT_EQ(all.list[1].score, "85.5");
  EXPECT_EQ(all.list[1].judges_type, "评委");
  EXPECT_EQ(all.list[3].score, "87.67");
  EXPECT_EQ(all.list[3].column_3, "Alice");
  EXPECT_EQ(all.list[3].create_time, std::to_string(db.Int("SELECT create_time FROM kt_ev_grade_log WHERE id = 1")));
}

}  // namespace
}  // namespace grade::store
