// Audience votes: stored one per device and player, counted for the organiser, and weighed against the
// judges' ranking only when the activity's voting is on.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include "fixture.hpp"
#include "store/audience.hpp"
#include "store/grade.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_setting.hpp"
#include "store/round_result.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

// Activity 1, round 1 with players 1 and 2; the settings given.
void Seed(const Values& settings) {
  // Needs an empty database: the literal ids used here and in the tests are those of the first
  // rows created.
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}}));
  for (int i = 1; i <= 2; ++i)
    ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "1"}, {"sort", std::to_string(i)}}));
  ASSERT_TRUE(GradeSetting::Detail("1"));
  ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, settings));
}

// Adds one score record. Callers give each judge of a player a different number.
void Judge(int player, int judge, const std::string& score) {
  ASSERT_TRUE(GradeLog::Create({{"acid", "1"}, {"grade_id", "1"}, {"player_id", std::to_string(player)},
                                {"judges_id", std::to_string(judge)}, {"score", score}}));
}

// Activity and round are the ones Seed creates. Tests that do not look at addresses can leave the
// last argument out.
Vote VoteOf(int player, const std::string& device, std::int64_t score, const std::string& address = "10.0.0.1") {
  return {"1", "1", std::to_string(player), device, address, score};
}

// Hands over all votes in one call and checks the result of each. A failure ends only this helper.
void Store(std::vector<Vote> votes) {
  for (const auto& result : Audience::StoreVotes(votes)) ASSERT_TRUE(result) << result.error().message;
}

TEST(Audience, WeightedTotalUnderEachRule) {
  // The total is each part times its rate. In the "average" case the judges give (85.5 + 90) / 2 =
  // 87.75, the vote 4 becomes 80 + 3/9 * 20 = 86.67, and 60% and 40% of these make 87.32. The
  // trimmed mean drops the highest and the lowest score, so 70, 80, 90, 100 gives 85. The sum is
  // not averaged: 175.5 and 95.56 at half each make 135.53.
  struct Case {
    const char* name;
    const char* rule;
    std::vector<const char*> judges;  // player 1's scores
    std::vector<std::int64_t> votes;  // player 1's votes, one device each
    const char* min_score;
    const char* max_score;
    const char* judges_rate;
    const char* viewer_rate;
    // Expected as text: at most two decimals, with no trailing zeros.
    const char* judges_total;
    const char* audience_total;
    const char* total;
  };
  // With the default range 80-100 the audience votes 1-10: 1 -> 80, 10 -> 100, 5.5 -> 90.
  const Case cases[] = {
      {"trimmed mean, half and half", "0", {"80", "90", "100"}, {10, 1}, "80.00", "100.00", "50.00", "50.00", "90",
       "90", "90"},
      {"trimmed mean, audience all tens", "0", {"70", "80", "90", "100"}, {10, 10, 10}, "80.00", "100.00", "60", "40",
       "85", "100", "91"},
      {"average", "1", {"85.5", "90"}, {4}, "80.00", "100.00", "60", "40", "87.75", "86.67", "87.32"},
      {"sum", "2", {"85.5", "90"}, {7, 9}, "80.00", "100.00", "50", "50", "175.5", "95.56", "135.53"},
      {"range of ten steps is voted as it is", "1", {"8", "9"}, {6, 7}, "1", "10", "50", "50", "8.5", "6.5", "7.5"},
      {"judges only", "1", {"80", "90"}, {10}, "80", "100", "100", "0", "85", "100", "85"},
      {"no votes: audience part 0", "1", {"80", "90"}, {}, "80", "100", "50", "50", "85", "0", "42.5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDatabase db;
    Seed({{"score_rule", c.rule}, {"min_score", c.min_score}, {"max_score", c.max_score},
          {"judges_rate", c.judges_rate}, {"viewer_rate", c.viewer_rate}});
    // Votes enter the ranking only with voting switched on; otherwise weighted would be false.
    ASSERT_TRUE(Audience::SetSetting("1", true, std::nullopt));
    for (std::size_t j = 0; j < c.judges.size(); ++j) Judge(1, static_cast<int>(j) + 1, c.judges[j]);
    std::vector<Vote> votes;
    // Each vote gets a device of its own, since a second vote from one device for the same player
    // would replace the first.
    for (std::size_t v = 0; v < c.votes.size(); ++v) votes.push_back(VoteOf(1, std::to_string(v), c.votes[v]));
    Store(votes);

    auto read = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
    ASSERT_TRUE(read);
    const auto& ranking = **read;
    ASSERT_TRUE(ranking.weighted);
    // Player 2 has neither scores nor votes here and must still be listed.
    ASSERT_EQ(ranking.players.size(), 2u);
    const auto& first = ranking.players.front();
    EXPECT_EQ(first.row.player_id, 1);
    EXPECT_EQ(first.judges_total, c.judges_total);
    EXPECT_EQ(first.audience_total, c.audience_total);
    EXPECT_EQ(first.row.total, c.total);
    EXPECT_EQ(first.audience_count, static_cast<std::int64_t>(c.votes.size()));
    auto json = RoundResultJson(ranking);
    EXPECT_EQ(json.as_array()[0].as_object().at("audience_total").as_string(), c.audience_total);
  }
}

// Judges alone would put player 1 first, 90 to 88. With half the weight on the audience, player 1
// gets (90 + 80) / 2 = 85 and player 2 gets (88 + 100) / 2 = 94, so the order turns round.
TEST(Audience, AudienceReordersTheRanking) {
  TempDatabase db;
  Seed({{"score_rule", "1"}, {"judges_rate", "50"}, {"viewer_rate", "50"}});
  ASSERT_TRUE(Audience::SetSetting("1", true, std::nullopt));
  Judge(1, 1, "90");
  Judge(2, 1, "88");
  // Both votes come from device "a" and both count, because the limit is one per device and
  // player.
  Store({VoteOf(1, "a", 1), VoteOf(2, "a", 10)});  // 80 against 100
  auto result = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(result && (*result)->weighted);
  const auto ranking = (*result)->Rows();
  ASSERT_EQ(ranking.size(), 2u);
  EXPECT_EQ(ranking[0].player_id, 2);
  EXPECT_EQ(ranking[0].total, "94");
  EXPECT_EQ(ranking[0].rank, 1);
  EXPECT_EQ(ranking[1].player_id, 1);
  EXPECT_EQ(ranking[1].total, "85");
  EXPECT_EQ(ranking[1].rank, 2);
  // One player's total keeps that player first.
  auto one = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}, {"player_id", "1"}});
  ASSERT_TRUE(one);
  EXPECT_EQ((*one)->players.front().row.player_id, 1);
  EXPECT_EQ((*one)->players.front().row.total, "85");
}

TEST(Audience, VotingOffLeavesTheJudgesRankingAlone) {
  TempDatabase db;
  Seed({{"score_rule", "1"}});
  Judge(1, 1, "90");
  Judge(2, 1, "88");
  // Two full votes for the player in second place: if they were weighed at all, the totals would
  // change.
  Store({VoteOf(2, "a", 10), VoteOf(2, "b", 10)});
  auto judges = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
  auto ranking = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
  ASSERT_TRUE(judges && ranking);
  EXPECT_FALSE((*ranking)->weighted);
  // Compared as JSON, so every field written out and the order of the rows must agree with the
  // judges' own ranking.
  EXPECT_EQ(boost::json::serialize(boost::json::value_from((*ranking)->Rows())),
            boost::json::serialize(boost::json::value_from(*judges)));
  // Nothing was set for this activity, so these are the defaults: voting off, qr on.
  auto setting = Audience::Setting("1");
  ASSERT_TRUE(setting);
  EXPECT_FALSE(setting->vote);
  EXPECT_TRUE(setting->qr);
}

TEST(Audience, OneVotePerDeviceAndCounts) {
  TempDatabase db;
  Seed({});
  // Device a votes twice for player 1 (the second replaces the first), from two addresses; b once.
  Store({VoteOf(1, "a", 2, "10.0.0.1"), VoteOf(1, "b", 6, "10.0.0.1")});
  Store({VoteOf(1, "a", 8, "10.0.0.2"), VoteOf(2, "a", 5, "10.0.0.2")});
  auto part = Audience::PartOf("1");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->count, 2);
  // Device a's 8 replaces its 2, so the average is (8 + 6) / 2 = 7. Counting the replaced vote as
  // well would give 5.33.
  EXPECT_DOUBLE_EQ(part->average, 7);
  auto counts = Audience::Counts("1");
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 2u);
  EXPECT_EQ(counts->at(0).player_id, 1);
  // This figure includes the replaced vote: 2, 6 and 8 were cast for player 1, though from only
  // two devices. The score itself uses two votes.
  EXPECT_EQ(counts->at(0).votes, 3);
  EXPECT_EQ(counts->at(0).devices, 2);
  EXPECT_EQ(counts->at(0).addresses, 2);
  EXPECT_EQ(counts->at(1).devices, 1);
  auto has = Audience::HasVotes("1");
  ASSERT_TRUE(has);
  EXPECT_TRUE(*has);
}

// A small range of whole numbers, such as 0 to 5, is voted as it stands. A range that is too wide,
// has a fraction, is not a number or has no width falls back to 1 to 10.
TEST(Audience, VoteScale) {
  struct Case {
    const char* min;
    const char* max;
    std::int64_t lo, hi;
  };
  const Case cases[] = {{"80.00", "100.00", 1, 10}, {"1", "10", 1, 10}, {"0", "5", 0, 5},
                        {"0.5", "5", 1, 10},       {"x", "10", 1, 10}, {"5", "5", 1, 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.min) + "-" + c.max);
    GradeSetting setting;
    setting.min_score = c.min;
    setting.max_score = c.max;
    auto scale = ScaleOf(setting);
    EXPECT_EQ(scale.min, c.lo);
    EXPECT_EQ(scale.max, c.hi);
  }
}

TEST(Audience, BurstsFromFewAddresses) {
  // Votes as (address, second); a spread-out crowd is no burst.
  using Votes = std::vector<std::pair<const char*, std::int64_t>>;
  // Spaces n votes evenly: five votes with step 10 fall on seconds 0 to 40, with step 70 on 0 to
  // 280.
  auto many = [](const char* address, int n, std::int64_t from, std::int64_t step) {
    Votes votes;
    for (int i = 0; i < n; ++i) votes.emplace_back(address, from + i * step);
    return votes;
  };
  // Joins the parts without sorting, so some cases hand FindBurst votes that are not in order of
  // time.
  auto join = [](std::initializer_list<Votes> parts) {
    Votes all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  // Filled completely before any c_str() is taken, because growing the vector would move the
  // strings and leave those pointers dangling.
  std::vector<std::string> crowd_addresses;
  for (int i = 0; i < 40; ++i) crowd_addresses.push_back("10.0.0." + std::to_string(i));
  Votes crowd;
  for (const auto& address : crowd_addresses) crowd.emplace_back(address.c_str(), 5);
  // Five votes from one address within 60 seconds are a burst: seconds 0 and 59 fall together, 0
  // and 60 do not. Ten from two addresses count if they are at least half of all votes: 10 of 18
  // do, while 10 of 21 do not and leave only b's six. Addresses are expected with the most votes
  // first.
  struct Case {
    const char* name;
    Votes votes;
    std::int64_t burst;                   // 0: none
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"no votes", {}, 0, {}},
      {"four from one address within a minute", many("a", 4, 0, 10), 0, {}},
      {"five from one address within a minute", many("a", 5, 0, 10), 5, {"a"}},
      {"five from one address over five minutes", many("a", 5, 0, 70), 0, {}},
      {"the fifth just past the minute", join({many("a", 4, 0, 1), many("a", 1, 60, 1)}), 0, {}},
      {"the fifth on the minute's last second", join({many("a", 4, 0, 1), many("a", 1, 59, 1)}), 5, {"a"}},
      {"ten from two addresses, half of all votes",
       join({many("a", 4, 100, 1), many("b", 6, 100, 1), many("c", 1, 0, 1), many("d", 1, 0, 1), many("e", 1, 0, 1),
             many("f", 1, 0, 1), many("g", 1, 0, 1), many("h", 1, 0, 1), many("i", 1, 0, 1), many("j", 1, 0, 1)}),
       10, {"b", "a"}},
      {"ten from two addresses, less than half: the one address's six",
       join({many("a", 4, 0, 1), many("b", 6, 0, 1), many("c", 11, 0, 100)}), 6, {"b"}},
      {"a crowd of one vote per address", crowd, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VoteSource> sources;
    for (const auto& [address, time] : c.votes) sources.push_back({address, time});
    auto burst = FindBurst(sources);
    if (c.burst == 0) {
      // The streamed value is evaluated only when the check fails, that is when there is a burst
      // to read.
      EXPECT_FALSE(burst.has_value()) << burst->votes;
      continue;
    }
    ASSERT_TRUE(burst.has_value());
    EXPECT_EQ(burst->votes, c.burst);
    // The total covers all votes given, also those outside the burst.
    EXPECT_EQ(burst->total, static_cast<std::int64_t>(c.votes.size()));
    EXPECT_EQ(burst->addresses, c.addresses);
  }
}

}  // namespace
}  // namespace grade::store
