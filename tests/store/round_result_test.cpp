// A round's result: the table of cases in tests/fixtures/round_results.json (also run by the pages'
// tests), each seeded into a fresh database and read back through the store.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <fstream>
#include <sstream>

#include "build_paths.hpp"
#include "fixture.hpp"
#include "store/audience.hpp"
#include "store/grade.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/penalty.hpp"
#include "store/round_result.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;
namespace json = boost::json;

json::array Cases() {
  std::ifstream in(std::filesystem::path(grade::test::kSourceDir) / "tests" / "fixtures" / "round_results.json");
  std::stringstream text;
  text << in.rdbuf();
  // If the file cannot be read, the text is empty and parsing throws, so the table test cannot
  // pass by running no cases. The array is returned by value because the parsed document is a
  // temporary.
  return json::parse(text.str()).as_object().at("cases").as_array();
}

// as_string throws for any other kind of value, so scores, points, totals and settings must be
// written as strings in the table, even when they are numbers.
std::string TextOf(const json::value& v) { return std::string(v.as_string()); }

// Activity 1, round 1 with the case's players (ids 1..n in sort order), judges (ids 1..k), scores, votes,
// settings and voting switch; the judges the case deletes are deleted after scoring.
void SeedCase(const json::object& c) {
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}}));
  ASSERT_TRUE(GradeSetting::Detail("1"));
  Values settings;
  // The keys go to Edit as they stand, so a case must use the names of the setting's own columns.
  for (const auto& [key, value] : c.at("settings").as_object()) settings.Set(key, TextOf(value));
  ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, settings));
  ASSERT_TRUE(Audience::SetSetting("1", c.at("voting").as_bool(), std::nullopt));
  const auto judges = c.at("judges").as_int64();
  for (std::int64_t j = 1; j <= judges; ++j)
    ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"sort", std::to_string(j)}, {"info", std::string("J").append(std::to_string(j))}}));
  const auto& players = c.at("players").as_array();
  std::vector<Vote> votes;
  for (std::size_t p = 0; p < players.size(); ++p) {
    // Ids are assumed to follow the order of creation, which makes array position p the player
    // with id p + 1.
    const auto id = std::to_string(p + 1);
    ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "1"}, {"sort", id}, {"column_1", std::string("P").append(id)}}));
    const auto& player = players[p].as_object();
    const auto& scores = player.at("scores").as_array();
    for (std::size_t j = 0; j < scores.size(); ++j) {
      // A null marks a judge who has not scored this player, and it keeps its place: "80", null,
      // "90" stores scores for judges 1 and 3.
      if (scores[j].is_null()) continue;
      ASSERT_TRUE(GradeLog::Create({{"acid", "1"}, {"grade_id", "1"}, {"player_id", id},
                                    {"judges_id", std::to_string(j + 1)}, {"score", TextOf(scores[j])}}));
    }
    if (const auto* list = player.if_contains("votes")) {
      // The device number restarts for each player, so votes for one player come from different
      // devices while d1 may vote for several players.
      std::int64_t device = 0;
      for (const auto& vote : list->as_array())
        votes.push_back({"1", "1", id, std::string("d").append(std::to_string(++device)), "10.0.0.1", vote.as_int64()});
    }
  }
  // Votes are gathered first and stored in one call, once all players exist. Each returned outcome
  // is checked on its own.
  for (const auto& done : Audience::StoreVotes(votes)) ASSERT_TRUE(done) << done.error().message;
  // Votes, penalties and deleted judges are optional in a case. The player of a penalty is a
  // number in the table, its points are text.
  if (const auto* penalties = c.if_contains("penalties")) {
    for (const auto& item : penalties->as_array()) {
      const auto& p = item.as_object();
      ASSERT_TRUE(Penalties::Add({.acid = "1", .grade_id = "1", .player_id = std::to_string(p.at("player").as_int64()),
                                  .points = TextOf(p.at("points")), .reason = "超时"},
                                 {.actor = "organiser", .terminal = "127.0.0.1", .reason = ""}));
    }
  }
  if (const auto* deleted = c.if_contains("deleted_judges")) {
    // Deleting comes last so that a case can cover a judge who scored and then left.
    for (const auto& j : deleted->as_array()) ASSERT_TRUE(GradeJudges::Del({{"id", j.as_int64()}}));
  }
}

TEST(RoundResult, TableOfCases) {
  for (const auto& item : Cases()) {
    const auto& c = item.as_object();
    SCOPED_TRACE(TextOf(c.at("name")));
    // Built anew for each case, since the seed counts on ids that start at 1.
    TempDatabase db;
    SeedCase(c);
    // A failed ASSERT in SeedCase returns from that function alone. Without this check the
    // comparisons would run on a half-seeded round. It ends the test, so later cases are not run.
    if (HasFatalFailure()) return;
    auto read = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
    ASSERT_TRUE(read);
    // This is a plain pointer into what read owns, so it must not be used after read is gone.
    const auto* result = read->get();
    const auto& expect = c.at("expect").as_array();
    // Asserted, not merely expected, because the loop below uses one index for the expected rows,
    // the players and the JSON rows.
    ASSERT_EQ(result->players.size(), expect.size());
    EXPECT_EQ(result->weighted, c.at("voting").as_bool());
    const auto rows = RoundResultJson(*result).as_array();
    for (std::size_t i = 0; i < expect.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "row " << i + 1);
      const auto& want = expect[i].as_object();
      const auto& got = result->players[i];
      const auto& row = rows[i].as_object();
      EXPECT_EQ(got.row.player_id, want.at("player").as_int64());
      EXPECT_EQ(got.row.rank, static_cast<std::int64_t>(i + 1));  // the row's position, as rankings gave it
      EXPECT_EQ(got.row.total, TextOf(want.at("total")));
      EXPECT_EQ(got.scores, want.at("scores").as_int64());
      EXPECT_EQ(got.needed, want.at("needed").as_int64());
      EXPECT_EQ(StateName(got.state), TextOf(want.at("state")));
      EXPECT_EQ(got.place, want.at("place").as_int64());
      EXPECT_EQ(got.tied, want.at("tied").as_bool());
      // The workbooks word the state as the pages do.
      const auto shown = TextOf(want.at("shown"));
      // For scored rows the table's "shown" text is not compared here.
      if (got.state != ResultState::kScored) {
        EXPECT_EQ(StateText(got), shown);
      }
      // The pages receive exactly these members.
      EXPECT_EQ(row.at("total"), want.at("total"));
      EXPECT_EQ(row.at("state"), want.at("state"));
      EXPECT_EQ(row.at("needed"), want.at("needed"));
      EXPECT_EQ(row.at("place"), want.at("place"));
      EXPECT_EQ(row.at("tied"), want.at("tied"));
      // A part the case does not name must be absent from the row, so a voting or penalty member
      // that turns up unasked fails the test.
      for (const char* part : {"judges_total", "audience_total", "audience_count", "penalty"}) {
        if (const auto* value = want.if_contains(part)) EXPECT_EQ(row.at(part), *value) << part;
        else EXPECT_FALSE(row.contains(part)) << part;
      }
    }
    // The judges' ranking is the judges' part of the same result.
    auto judges = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
    ASSERT_TRUE(judges);
    // Just the number of rows is compared: the judges' ranking must list as many players as the
    // full result.
    ASSERT_EQ(judges->size(), expect.size());
  }
}

// The rows as rankings always gave them come first in every row, unchanged, whatever is appended.
TEST(RoundResult, RowsKeepTheirMembersFirst) {
  TempDatabase db;
  const auto cases = Cases();
  // The end of this test depends on the first case in the table: it needs a player 3 who is still
  // short of scores. Reordering the table can break it.
  SeedCase(cases.at(0).as_object());
  auto result = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
  auto judges = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(result && judges);
  const auto rows = RoundResultJson(**result).as_array();
  const auto plain = json::value_from(*judges).as_array();
  ASSERT_EQ(rows.size(), plain.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto text = json::serialize(rows[i]);
    auto prefix = json::serialize(plain[i]);
    // For example {"a":1} becomes {"a":1 and must begin the longer row. This works because the
    // JSON objects keep their members in insertion order.
    prefix.pop_back();  // the closing brace: members follow
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
  }
  // One player's total: that player's row first, its state, no shared ranks (the round is not all there).
  auto read = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}, {"player_id", "3"}});
  ASSERT_TRUE(read);
  const auto& one = **read;
  ASSERT_FALSE(one.players.empty());
  EXPECT_EQ(one.players.front().row.player_id, 3);
  EXPECT_EQ(one.players.front().state, ResultState::kNeedsScores);
  // A read for one player cannot settle shared places, so the result is marked as not whole and
  // its JSON leaves "place" out.
  EXPECT_FALSE(one.whole);
  EXPECT_FALSE(RoundResultJson(one).as_array().front().as_object().contains("place"));
}

TEST(RoundResult, RuleTexts) {
  EXPECT_EQ(ScoreRuleOf("0"), ScoreRule::kTrimmedMean);
  EXPECT_EQ(ScoreRuleOf("1"), ScoreRule::kMean);
  EXPECT_EQ(ScoreRuleOf("3"), ScoreRule::kMedian);
  // The rule is matched as exact text and not as a number, so "00" is not "0" and "03" is not "3".
  // Whatever is not recognised falls back to the sum.
  for (const char* other : {"2", "", "x", "00", "03"}) EXPECT_EQ(ScoreRuleOf(other), ScoreRule::kSum) << other;
  EXPECT_EQ(ScoresNeeded(ScoreRule::kTrimmedMean), 3);
  // Dropping N scores at each end needs 2N + 1 to leave one: 3 for the default N of 1, and 5 for N
  // = 2. The median takes no notice of N and needs 1 even with 4.
  EXPECT_EQ(ScoresNeeded(ScoreRule::kTrimmedMean, 2), 5);
  EXPECT_EQ(ScoresNeeded(ScoreRule::kMean), 1);
  EXPECT_EQ(ScoresNeeded(ScoreRule::kSum), 1);
  EXPECT_EQ(ScoresNeeded(ScoreRule::kMedian, 4), 1);
  // An N that is not a whole number from 1 to 20 is today's 1.
  for (const auto& [text, n] : std::vector<std::pair<const char*, std::int64_t>>{
           {"1", 1}, {"2", 2}, {"20", 20}, {"", 1}, {"0", 1}, {"-2", 1}, {"21", 1}, {"2.5", 1}, {"x", 1}})
    EXPECT_EQ(TrimCountOf(text), n) << text;
}

}  // namespace
}  // namespace grade::store
