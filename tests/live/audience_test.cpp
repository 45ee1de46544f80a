// Audience voting against the real server binary: phones read the stage and vote over the live channel,
// the votes are weighed into the ranking only when the activity's voting is on.
#include <gtest/gtest.h>

#include <algorithm>

#include <boost/json/value_from.hpp>

#include "host/xlsx_reader.hpp"
#include "live/terminal.hpp"
#include "store/grade_log.hpp"
#include "support/live_seed.hpp"
#include "support/server_process.hpp"

namespace grade::live::testing {
namespace {

using test::LiveSeed;
using test::ServerProcess;

// The next message whose route type is type; the others on the way are skipped (a bounded number).
json::object NextOf(Terminal& t, const std::string& type) {
  for (int i = 0; i < 200; ++i) {
    auto msg = t.Next();
    if (msg.empty()) break;
    if (msg.at("route").at("type") == type.c_str()) return msg;
  }
  ADD_FAILURE() << "no " << type << " message";
  return {};
}

class Audience : public ::testing::Test {
 protected:
  struct Show {
    std::string acid, round, player1, player2;
  };

  // An activity with one round of two players and three judges, its settings as given.
  Show Seed(const std::map<std::string, std::string>& settings, bool voting) {
    Show show;
    show.acid = seed_.Activity("晚会");
    show.round = seed_.Round(show.acid, "决赛", "1");
    show.player1 = seed_.Player(show.acid, show.round, "1", "甲");
    show.player2 = seed_.Player(show.acid, show.round, "2", "乙");
    for (const auto& [column, value] : settings) seed_.Setting(show.acid, column, value);
    if (voting) {
      EXPECT_EQ(EditVote(show.acid, "1").at("code"), 0);
    }
    return show;
  }

  json::object EditVote(const std::string& acid, const std::string& on) {
    auto reply = test::HttpRequest(Port(), "POST",
                                   "/api/v1/manage/grade/gradeVote/editSetting?acid=" + acid + "&audience_vote=" + on);
    return json::parse(reply.body).as_object();
  }

  // The big screen opens the activity and the first player's scoring.
  void Open(Terminal& pc, const Show& show) {
    pc.Send("GradePc", "ini", {{"acid", show.acid}});
    ASSERT_EQ(NextOf(pc, "ini").at("code"), 0);
    pc.Send("GradePc", "start", {{"acid", show.acid}, {"grade_id", show.round}});
    ASSERT_EQ(Data(NextOf(pc, "start")).at("pause"), "1");
  }

  // A phone's signed device token.
  static std::string Token(Terminal& phone, const std::string& token = "") {
    phone.Send("GradeAudience", "device", {{"token", token}});
    auto reply = phone.Next();
    return Str(Data(reply).at("token"));
  }

  static json::object Vote(Terminal& phone, const std::string& token, const std::string& player, int score) {
    phone.Send("GradeAudience", "vote", {{"token", token}, {"player_id", player}, {"score", score}});
    return phone.Next();
  }

  unsigned short Port() const { return server_.Port(); }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
};

TEST_F(Audience, WeightedTotalUnderEachRule) {
  struct Case {
    const char* name;
    const char* rule;
    std::vector<const char*> judges;  // player 1's scores
    std::vector<int> votes;           // player 1's votes, one phone each (scale 1-10 onto 80-100)
    const char* judges_rate;
    const char* viewer_rate;
    const char* judges_total;
    const char* audience_total;
    const char* total;
  };
  const Case cases[] = {
      {"trimmed mean", "0", {"80", "90", "100"}, {10, 1}, "50.00", "50.00", "90", "90", "90"},
      {"average", "1", {"85.5", "90"}, {4}, "60", "40", "87.75", "86.67", "87.32"},
      {"sum", "2", {"85.5", "90"}, {7, 9}, "50", "50", "175.5", "95.56", "135.53"},
  };
  Terminal pc(Port());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto show = Seed({{"score_rule", c.rule}, {"judges_rate", c.judges_rate}, {"viewer_rate", c.viewer_rate}}, true);
    for (std::size_t j = 0; j < c.judges.size(); ++j)
      seed_.Score(show.acid, show.round, show.player1, std::to_string(j + 100), c.judges[j]);
    Open(pc, show);
    for (int vote : c.votes) {
      Terminal phone(Port());
      auto answer = Vote(phone, Token(phone), show.player1, vote);
      EXPECT_EQ(answer.at("code"), 0) << json::serialize(answer);
    }
    pc.Send("GradePc", "rank", {{"acid", show.acid}, {"grade_id", show.round}});
    const auto pushed = NextOf(pc, "rank");
    const auto& rows = Data(pushed).at("rank").as_array();
    ASSERT_EQ(rows.size(), 2u);
    const auto& first = rows[0].as_object();
    EXPECT_EQ(Str(first.at("player_id")), show.player1);
    EXPECT_EQ(first.at("total"), c.total);
    EXPECT_EQ(first.at("judges_total"), c.judges_total);
    EXPECT_EQ(first.at("audience_total"), c.audience_total);
    EXPECT_EQ(first.at("audience_count"), static_cast<std::int64_t>(c.votes.size()));
    // The existing members keep their order; the parts come after them, then the player's state and rank.
    EXPECT_EQ(Keys(first), (std::vector<std::string>{"name", "player_id", "img", "total", "rank", "column_1", "column_2",
                                                      "column_3", "column_4", "column_5", "judges_total",
                                                      "audience_total", "audience_count", "scores", "needed",
                                                      "state", "place", "tied"}));
  }
}

TEST_F(Audience, DeviceVotingTwiceCountsOnce) {
  auto show = Seed({}, true);
  Terminal pc(Port());
  Open(pc, show);
  pc.Send("GradePc", "audience", {{"acid", show.acid}});
  EXPECT_EQ(Data(NextOf(pc, "audience")).at("count"), 0);

  Terminal phone(Port());
  const auto token = Token(phone);
  phone.Send("GradeAudience", "stage", {{"token", token}});
  auto stage = Data(phone.Next());
  EXPECT_EQ(stage.at("open"), true);
  EXPECT_EQ(Str(stage.at("player_id")), show.player1);
  EXPECT_EQ(Data(Vote(phone, token, show.player1, 3)).at("score"), 3);
  EXPECT_EQ(Vote(phone, token, show.player1, 8).at("code"), 0);
  // The same device on a new connection, its token in the cookie: still the one device.
  Terminal again(Port(), {.from = "", .cookie = "grade_device=" + token, .headers = {}});
  again.Send("GradeAudience", "vote", {{"player_id", show.player1}, {"score", 9}});
  EXPECT_EQ(again.Next().at("code"), 0);
  // The token a phone keeps names the same device when it asks again.
  Terminal other(Port());
  EXPECT_NE(Token(other), token);
  EXPECT_EQ(Token(other, token), token);
  EXPECT_EQ(Vote(other, Token(other, "forged.token"), show.player1, 5).at("code"), 0);

  // Two devices: 9 and 5. The big screen's figure catches up (pushes are throttled, not dropped).
  json::object figure;
  for (int i = 0; i < 20 && (figure.empty() || figure.at("count") != 2); ++i) figure = Data(NextOf(pc, "audience"));
  EXPECT_EQ(figure.at("count"), 2);
  EXPECT_EQ(figure.at("average"), "7");
  EXPECT_EQ(figure.at("audience_total"), "93.33");

  auto list = test::HttpGet(Port(), "/api/v1/manage/grade/gradeVote/getList?acid=" + show.acid + "&grade_id=" + show.round);
  const auto listed = json::parse(list.body);
  const auto& rows = listed.at("data").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("votes"), 4);
  EXPECT_EQ(rows[0].at("devices"), 2);
  EXPECT_EQ(rows[0].at("addresses"), 1);
  EXPECT_EQ(rows[1].at("votes"), 0);
  // Voting cannot be switched off once votes exist.
  EXPECT_EQ(EditVote(show.acid, "0").at("msg"), "已经产生数据无法修改");
}

TEST_F(Audience, VoteForPlayerOffStageRefused) {
  auto show = Seed({}, true);
  Terminal pc(Port());
  Open(pc, show);
  Terminal phone(Port());
  const auto token = Token(phone);
  phone.Send("GradeAudience", "stage", {{"token", token}});
  ASSERT_EQ(phone.Next().at("code"), 0);
  pc.Send("GradePc", "switchPlayer", {{"acid", show.acid}, {"grade_id", show.round}, {"player_id", show.player2}});
  // The phone follows the stage.
  auto moved = NextOf(phone, "stage");
  EXPECT_EQ(Str(Data(moved).at("player_id")), show.player2);
  auto refused = Vote(phone, token, show.player1, 7);
  EXPECT_EQ(refused.at("code"), -7);
  EXPECT_EQ(Str(Data(refused).at("player_id")), show.player2);
  // Scoring closed: refused too; nothing was stored.
  pc.Send("GradePc", "start", {{"acid", show.acid}, {"grade_id", show.round}});
  (void)NextOf(pc, "start");
  (void)NextOf(phone, "stage");
  EXPECT_EQ(Vote(phone, token, show.player2, 7).at("msg"), "当前未开放投票");
  auto list = test::HttpGet(Port(), "/api/v1/manage/grade/gradeVote/getList?acid=" + show.acid + "&grade_id=" + show.round);
  const auto listed = json::parse(list.body);
  for (const auto& row : listed.at("data").as_array()) EXPECT_EQ(row.at("votes"), 0);
}

TEST_F(Audience, VotingOffLeavesTheRankingAsItWas) {
  auto show = Seed({{"score_rule", "1"}}, false);
  seed_.Score(show.acid, show.round, show.player1, "100", "85.5");
  seed_.Score(show.acid, show.round, show.player2, "100", "90");
  Terminal pc(Port());
  Open(pc, show);
  Terminal phone(Port());
  EXPECT_EQ(Vote(phone, Token(phone), show.player1, 10).at("msg"), "本活动未开启观众投票");
  pc.Send("GradePc", "rank", {{"acid", show.acid}, {"grade_id", show.round}});
  auto rank = NextOf(pc, "rank");
  auto judges = store::GradeLog::Rank({{"acid", show.acid}, {"grade_id", show.round}});
  ASSERT_TRUE(judges);
  // Each row as the judges' ranking gives it, byte for byte, with only the result's own members after it.
  const auto plain = json::value_from(*judges).as_array();
  auto same_rows = [&](const json::value& rows) {
    ASSERT_EQ(rows.as_array().size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) {
      auto prefix = json::serialize(plain[i]);
      prefix.pop_back();
      EXPECT_EQ(json::serialize(rows.as_array()[i]).substr(0, prefix.size() + 1), prefix + ",");
      EXPECT_FALSE(rows.as_array()[i].as_object().contains("judges_total"));
    }
  };
  same_rows(Data(rank).at("rank"));
  auto http = test::HttpGet(Port(), "/api/v1/manage/grade/gradeLog/rank?acid=" + show.acid + "&grade_id=" + show.round);
  same_rows(json::parse(http.body).at("data"));
}

// 选手排名.xlsx keeps its columns; with voting on the judges' and the audience's parts follow them, as the
// ranking reports them.
TEST_F(Audience, TheRankingExportAppendsBothPartsOnlyWithVotingOn) {
  Terminal pc(Port());
  for (bool voting : {false, true}) {
    SCOPED_TRACE(voting ? "voting on" : "voting off");
    auto show = Seed({{"score_rule", "1"}}, voting);
    seed_.Score(show.acid, show.round, show.player1, "100", "85.5");
    seed_.Score(show.acid, show.round, show.player2, "100", "90");
    Open(pc, show);
    if (voting) {
      Terminal phone(Port());
      ASSERT_EQ(Vote(phone, Token(phone), show.player1, 10).at("code"), 0);
    }
    const std::string query = "?acid=" + show.acid + "&grade_id=" + show.round;
    auto rank = json::parse(test::HttpGet(Port(), "/api/v1/manage/grade/gradeLog/rank" + query).body);
    auto reply = test::HttpGet(Port(), "/api/v1/manage/grade/gradeLog/exportRank" + query);
    auto sheets = ReadXlsx(reply.body);
    ASSERT_TRUE(sheets) << sheets.error();
    const auto& rows = sheets->at(0).rows;
    const auto& ranked = rank.at("data").as_array();
    ASSERT_EQ(rows.size(), ranked.size() + 1);
    const std::vector<std::string> fixed{"场次名称", "选手Id", "选手照片", "选手成绩", "选手排名"};
    EXPECT_EQ(std::vector<std::string>(rows[0].begin(), rows[0].begin() + 5), fixed);
    if (!voting) {
      EXPECT_LE(rows[0].size(), 10u);
      EXPECT_EQ(std::count(rows[0].begin(), rows[0].end(), "评委成绩"), 0);
      EXPECT_LE(rows[1].size(), 10u);  // trailing empty cells are not read back
      continue;
    }
    ASSERT_EQ(rows[0].size(), 12u);
    EXPECT_EQ(rows[0][10], "评委成绩");
    EXPECT_EQ(rows[0][11], "观众成绩");
    for (std::size_t k = 1; k < rows.size(); ++k) {
      SCOPED_TRACE(k);
      const auto& row = ranked[k - 1].as_object();
      ASSERT_EQ(rows[k].size(), 12u);
      EXPECT_EQ(rows[k][1], Str(row.at("player_id")));
      EXPECT_EQ(rows[k][3], Str(row.at("total")));
      EXPECT_EQ(rows[k][10], Str(row.at("judges_total")));
      EXPECT_EQ(rows[k][11], Str(row.at("audience_total")));
    }
  }
}

TEST_F(Audience, PhonesOutsideAreLimitedAndSeeNoJudgeData) {
  auto show = Seed({}, true);
  Terminal pc(Port());
  Open(pc, show);
  Terminal phone(Port(), {.from = "127.0.0.2", .cookie = "", .headers = {}});
  const auto token = Token(phone);
  phone.Send("GradeAudience", "stage", {{"token", token}});
  auto stage = Data(phone.Next());
  EXPECT_EQ(Keys(stage), (std::vector<std::string>{"acid", "grade_id", "player_id", "pause", "vote", "open", "scale",
                                                    "player", "my_score"}));
  // Big-screen commands stay the organiser's.
  phone.Send("GradePc", "rank", {{"acid", show.acid}, {"grade_id", show.round}});
  EXPECT_EQ(phone.Next().at("code"), -1);
  // 30 votes a minute from one address, refused ones included; the 31st is refused as too many.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(Vote(phone, token, show.player1, 1 + i % 10).at("code"), 0) << i;
  auto refused = Vote(phone, token, show.player1, 5);
  EXPECT_EQ(refused.at("code"), 429);
  EXPECT_EQ(refused.at("msg"), "投票过于频繁，请稍后再试");
}

}  // namespace
}  // namespace grade::live::testing
