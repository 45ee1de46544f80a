// Judge-terminal commands against the real server binary: signing in, the road of a score from the
// terminal to the database and the big screen, and the refusals on the way.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <thread>

#include "live/terminal.hpp"
#include "support/db_file.hpp"
#include "support/live_seed.hpp"
#include "support/manage_client.hpp"
#include "support/server_process.hpp"

namespace grade::live::testing {
namespace {

using test::LiveSeed;
using test::ServerProcess;

// An activity with one round of two players, two judges and two scoring items, open on a big screen.
class Judge : public ::testing::Test {
 protected:
  void SetUp() override {
    acid_ = seed_.Activity("比赛");
    round_ = seed_.Round(acid_, "决赛", "1");
    player1_ = seed_.Player(acid_, round_, "1", "甲");
    player2_ = seed_.Player(acid_, round_, "2", "乙");
    judge1_ = seed_.Judge(acid_, "评委一", "1");
    judge2_ = seed_.Judge(acid_, "评委二", "2");
    item1_ = seed_.Item(acid_, "台风", "1");
    item2_ = seed_.Item(acid_, "唱功", "2");
    // Items of 0–100, so that the totals these tests send (up to 200) are in range.
    seed_.Exec("UPDATE kt_ev_grade_item SET max_score = '100'");
  }

  unsigned short Port() const { return server_.Port(); }

  // The big screen opens the activity (and scoring, when asked); the judges sign in.
  void OpenShow(Terminal& pc, bool open_scoring, std::initializer_list<std::pair<Terminal*, std::string>> judges) {
    pc.Send("GradePc", "ini", {{"acid", acid_}});
    ASSERT_EQ(pc.Next().at("code"), 0);
    for (auto [terminal, id] : judges) {
      terminal->Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", id}});
      ASSERT_EQ(terminal->Next().at("code"), 0);
    }
    if (!open_scoring) return;
    pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
    ASSERT_EQ(Data(pc.Next()).at("pause"), "1");
    for (auto [terminal, id] : judges) (void)terminal->Next();
  }

  json::object Score(const std::string& judge, json::value score) {
    return {{"acid", acid_}, {"judges_id", judge}, {"score", score}};
  }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  std::string acid_, round_, player1_, player2_, judge1_, judge2_, item1_, item2_;
};

// The exact push of a stored score, from the record's id and times as pushed.
std::string ScorePush(const json::object& pushed, const std::string& acid, const std::string& player,
                      const std::string& round, const std::string& judge, const std::string& score) {
  const auto& data = Data(pushed);
  auto number = [&](const char* key) { return json::serialize(data.at(key)); };
  return Reply(0, "success", "GradeH5", "score",
               R"({"id":)" + number("id") + R"(,"acid":")" + acid + R"(","player_id":")" + player +
                   R"(","grade_id":")" + round + R"(","judges_id":")" + judge + R"(","score":")" + score +
                   R"(","judges_type":"0","create_time":)" + number("create_time") + R"(,"update_time":)" +
                   number("update_time") + R"(,"delete_time":null})");
}

TEST_F(Judge, BeforeAnyBigScreen) {
  Terminal j(Port());
  j.Send("GradeH5", "getActive");
  EXPECT_EQ(j.NextText(), R"({"code":0,"count":0,"msg":"success","data":null,"route":{"class":"GradeH5","type":"getActive"}})");
  struct Case {
    const char* type;
    json::object members;
    std::int64_t code;
    const char* msg;
  };
  const Case cases[] = {
      {"getJudges", {}, -5, "acid不能为空"},
      {"ini", {{"acid", acid_}, {"judges_id", judge1_}}, -5, "acid不能为空"},
      {"rank", {{"acid", acid_}}, -5, "acid不能为空"},
      {"score", {}, -1, "分数不能为空"},
      {"score", {{"score", "90"}}, -1, "评委id不能为空"},
      {"score", Score(judge1_, "90"), -5, "acid不能为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.msg);
    j.Send("GradeH5", c.type, c.members);
    EXPECT_EQ(j.NextText(), Reply(c.code, c.msg, "GradeH5", c.type));
  }
  EXPECT_TRUE(seed_.Logs(player1_, judge1_).empty());
}

TEST_F(Judge, RoadOfOneScore) {
  Terminal pc(Port()), j1(Port()), j2(Port());
  OpenShow(pc, true, {{&j1, judge1_}, {&j2, judge2_}});

  // The first score creates the judge's record and its item scores; the judge's terminals and the big
  // screen get the same bytes, the score as sent.
  auto first = Score(judge1_, "85.50");
  first["itemScore"] = json::object{{item1_, "40"}, {item2_, 45.5}};
  j1.Send("GradeH5", "score", first);
  auto pushed = j1.NextText();
  auto record = json::parse(pushed).as_object();
  EXPECT_EQ(pushed, ScorePush(record, acid_, player1_, round_, judge1_, "85.50"));
  EXPECT_EQ(pc.NextText(), pushed);
  EXPECT_TRUE(j2.Quiet(200ms));  // another judge's room hears nothing
  auto logs = seed_.Logs(player1_, judge1_);
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].score, "85.5");
  const auto log_id = std::to_string(logs[0].id);
  auto items = seed_.Items(log_id);
  ASSERT_EQ(items.size(), 2u);
  std::map<std::string, std::string> by_item;
  for (const auto& item : items) by_item[item.item_id] = item.score;
  EXPECT_EQ(by_item, (std::map<std::string, std::string>{{item1_, "40"}, {item2_, "45.5"}}));

  // The big screen shows the new score and asks for the total.
  pc.Send("GradePc", "total");
  EXPECT_EQ(pc.Next().at("data").as_array().at(0).at("player_id"), std::stoll(player1_));

  struct Step {
    const char* name;
    std::optional<json::value> item_score;  // absent: no "itemScore" member
    json::value score;
    std::map<std::string, std::string> items_after;
  };
  const Step steps[] = {
      {"a later score updates the record and keeps the item scores", std::nullopt, "90", by_item},
      {"item scores are replaced as a whole", json::object{{item1_, "1"}, {item2_, "2"}}, 91,
       {{item1_, "1"}, {item2_, "2"}}},
      {"a text itemScore deletes them all", json::value("none"), "92", {}},
      {"an empty score is stored", std::nullopt, "", {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    auto msg = Score(judge1_, step.score);
    if (step.item_score) msg["itemScore"] = *step.item_score;
    j1.Send("GradeH5", "score", msg);
    auto again = j1.Next();
    EXPECT_EQ(Data(again).at("id"), Data(record).at("id"));
    EXPECT_EQ(Data(again).at("create_time"), Data(record).at("create_time"));
    EXPECT_EQ(Data(again).at("score"), json::value(Str(step.score)));
    (void)pc.Next();
    ASSERT_EQ(seed_.Logs(player1_, judge1_).size(), 1u);
    std::map<std::string, std::string> now;
    for (const auto& item : seed_.Items(log_id)) now[item.item_id] = item.score;
    EXPECT_EQ(now, step.items_after);
  }
}

TEST_F(Judge, IniAnswersTheStageState) {
  Terminal pc(Port()), j(Port());
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  (void)pc.Next();

  struct Case {
    json::object members;
    std::int64_t code;
    const char* msg;
  };
  const Case refusals[] = {
      {{{"acid", acid_}}, -1, "judges_id不能为空"},
      {{{"judges_id", judge1_}}, -1, "活动id不能为空"},
      {{{"acid", "not-" + acid_}, {"judges_id", judge1_}}, -6, "活动id与大屏不一致"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.msg);
    j.Send("GradeH5", "ini", c.members);
    EXPECT_EQ(j.NextText(), Reply(c.code, c.msg, "GradeH5", "ini"));
  }

  j.Send("GradeH5", "ini", {{"acid", std::stoll(acid_)}, {"judges_id", judge1_}});  // a number reads alike
  auto ini = j.Next();
  auto data = Data(ini);
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"client_setting", "grade_id", "grade_item", "grade_setting",
                                                  "item_score", "pause", "player", "player_id", "player_info",
                                                  "score", "scored", "vote"}));
  EXPECT_EQ(data.at("scored"), 0);  // nobody has scored the player on stage
  EXPECT_EQ(data.at("grade_id"), json::value(round_));  // as text, although the stage holds an integer
  EXPECT_EQ(data.at("player_id"), json::value(player1_));
  EXPECT_EQ(data.at("pause"), "0");
  EXPECT_EQ(data.at("score"), "");
  EXPECT_EQ(data.at("item_score"), "");
  EXPECT_EQ(data.at("player").at("id"), std::stoll(player1_));
  EXPECT_EQ(data.at("player_info").at("grade_id"), json::value(round_));
  EXPECT_EQ(data.at("grade_item").as_array().size(), 2u);
  EXPECT_EQ(data.at("grade_setting").at("acid"), json::value(acid_));
  EXPECT_TRUE(data.at("client_setting").is_object());

  // After a score, signing in again shows it with its item scores; the terminal is still one member.
  pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
  (void)pc.Next(), (void)j.Next();
  auto score = Score(judge1_, "77");
  score["itemScore"] = json::object{{item2_, "7"}};
  j.Send("GradeH5", "score", score);
  (void)j.Next(), (void)pc.Next();
  j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge1_}});
  data = Data(j.Next());
  EXPECT_EQ(data.at("score"), "77");
  EXPECT_EQ(data.at("pause"), "1");
  ASSERT_TRUE(data.at("item_score").is_array());
  EXPECT_EQ(data.at("item_score").as_array().at(0).at("item_id"), json::value(item2_));
  EXPECT_EQ(data.at("item_score").as_array().at(0).at("item_name"), "唱功");
  pc.Send("GradePc", "pause", {{"acid", acid_}, {"grade_id", round_}});
  (void)pc.Next();
  EXPECT_EQ(j.NextText(), Reply(0, "success", "GradePc", "pause"));
  EXPECT_TRUE(j.Quiet(200ms));
}

TEST_F(Judge, ScoringFollowsTheRoundState) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, false, {{&j, judge1_}});

  struct Case {
    const char* name;
    json::object msg;
    std::int64_t code;
    const char* error;  // nullptr: stored
  };
  const Case cases[] = {
      {"no acid", {{"judges_id", judge1_}, {"score", "1"}}, -1, "活动id不能为空"},
      {"another activity", {{"acid", "0"}, {"judges_id", judge1_}, {"score", "1"}}, -6, "活动id与大屏不一致"},
      {"round shown, scoring not open", Score(judge1_, "80"), -1, "当前场次已暂停"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    j.Send("GradeH5", "score", c.msg);
    EXPECT_EQ(j.NextText(), Reply(c.code, c.error, "GradeH5", "score"));
  }
  EXPECT_TRUE(pc.Quiet(200ms));
  EXPECT_TRUE(seed_.Logs(player1_, judge1_).empty());

  struct Round {
    const char* state;
    bool stored;
  };
  for (auto [state, stored] : {Round{"1", true}, Round{"2", false}}) {
    SCOPED_TRACE(state);
    pc.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
    EXPECT_EQ(Data(pc.Next()).at("pause"), state);
    (void)j.Next();
    j.Send("GradeH5", "score", Score(judge1_, "81"));
    if (stored) {
      EXPECT_EQ(Data(j.Next()).at("score"), "81");
      (void)pc.Next();
    } else {
      EXPECT_EQ(j.NextText(), Reply(-1, "当前场次已暂停", "GradeH5", "score"));
    }
  }

  // Automatic scoring ignores the round's state.
  seed_.Setting(acid_, "on_auto_grade", "1");
  j.Send("GradeH5", "score", Score(judge1_, "82"));
  EXPECT_EQ(Data(j.Next()).at("score"), "82");
  EXPECT_EQ(Data(pc.Next()).at("score"), "82");
  EXPECT_EQ(seed_.Logs(player1_, judge1_).at(0).score, "82");
}

TEST_F(Judge, RacingFirstScoresMakeOneRecord) {
  Terminal pc(Port()), a(Port()), b(Port());
  OpenShow(pc, true, {{&a, judge1_}, {&b, judge1_}});  // one judge on two phones
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    const auto player = seed_.Player(acid_, round_, std::to_string(10 + round), "新");
    pc.Send("GradePc", "switchPlayer", {{"acid", acid_}, {"grade_id", round_}, {"player_id", player}});
    (void)pc.Next(), (void)a.Next(), (void)b.Next();
    a.Send("GradeH5", "score", Score(judge1_, "70"));
    b.Send("GradeH5", "score", Score(judge1_, "71"));
    // Each phone is in the judge's room: both hear both scores.
    auto a1 = a.Next(), a2 = a.Next(), b1 = b.Next(), b2 = b.Next();
    (void)pc.Next(), (void)pc.Next();
    EXPECT_EQ(Data(a1).at("id"), Data(a2).at("id"));
    EXPECT_EQ(Data(b1).at("id"), Data(a1).at("id"));
    EXPECT_EQ(seed_.Logs(player, judge1_).size(), 1u);
  }
}

TEST_F(Judge, ScoreThatCannotBeStoredIsAnsweredAndLeavesNothing) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, true, {{&j, judge2_}});
  seed_.Exec(
      "CREATE TRIGGER refuse_items BEFORE INSERT ON kt_ev_grade_log_item BEGIN SELECT RAISE(ABORT, 'refused'); END");

  auto score = Score(judge2_, "66");
  score["itemScore"] = json::object{{item1_, "6"}};
  j.Send("GradeH5", "score", score);
  EXPECT_EQ(j.NextText(), Reply(-1, "分数保存失败", "GradeH5", "score"));
  EXPECT_TRUE(pc.Quiet());
  EXPECT_TRUE(seed_.Logs(player1_, judge2_).empty());  // the record went with its item scores
  j.SendText("ping");
  EXPECT_EQ(j.NextText(), "pong");

  seed_.Exec("DROP TRIGGER refuse_items");
  j.Send("GradeH5", "score", score);
  EXPECT_EQ(Data(j.Next()).at("score"), "66");
  EXPECT_EQ(Data(pc.Next()).at("score"), "66");
  ASSERT_EQ(seed_.Logs(player1_, judge2_).size(), 1u);
  EXPECT_EQ(seed_.Items(std::to_string(seed_.Logs(player1_, judge2_)[0].id)).size(), 1u);
}

TEST_F(Judge, ActiveJudgesAndRank) {
  Terminal pc(Port()), j(Port());
  const auto bare_round = seed_.Round(acid_, "无字段", "2");
  seed_.DropCaptions(bare_round);
  OpenShow(pc, false, {});

  j.Send("GradeH5", "getActive");
  EXPECT_EQ(j.NextText(), Reply(0, "success", "GradeH5", "getActive", R"({"active_name":"比赛","h5":"","pc":""})"));
  j.Send("GradeH5", "getJudges");
  auto judges = j.Next().at("data").as_array();
  ASSERT_EQ(judges.size(), 2u);
  EXPECT_EQ(judges[0].at("info"), "评委一");
  EXPECT_EQ(judges[1].at("info"), "评委二");

  j.Send("GradeH5", "rank", {});
  EXPECT_EQ(j.NextText(), Reply(-1, "活动id不能为空", "GradeH5", "rank"));
  j.Send("GradeH5", "rank", {{"acid", "0"}});
  EXPECT_EQ(j.NextText(), Reply(-6, "活动id与大屏不一致", "GradeH5", "rank"));
  j.Send("GradeH5", "rank", {{"acid", acid_}});
  auto rank = Data(j.Next());
  EXPECT_EQ(rank.at("rank").as_array().size(), 2u);
  EXPECT_EQ(rank.at("player_info").at("grade_id"), json::value(round_));

  // A round without a caption record: no captions rather than a failure.
  pc.Send("GradePc", "switchGrade", {{"acid", acid_}, {"grade_id", bare_round}});
  (void)pc.Next();
  j.Send("GradeH5", "rank", {{"acid", acid_}});
  rank = Data(j.Next());
  EXPECT_TRUE(rank.at("player_info").is_null());
  EXPECT_TRUE(rank.at("rank").as_array().empty());
  EXPECT_TRUE(pc.Quiet(200ms));  // the terminal's ranking is its own answer
}

}  // namespace
}  // namespace grade::live::testing

namespace grade::live::testing {
namespace {

// A big screen whose show could not be read (here its settings table is away) still puts its round and
// player on stage whole, the round's scoring state with them: a judge signing in reads the round and
// "not started", never a round without its state.
TEST_F(Judge, AShowThatCouldNotBeReadStillPutsItsStageWhole) {
  Terminal pc(Port()), j(Port());
  seed_.Exec("ALTER TABLE kt_ev_grade_setting RENAME TO kt_ev_grade_setting_away");
  pc.Send("GradePc", "ini", {{"acid", acid_}});
  (void)pc.Next();
  seed_.Exec("ALTER TABLE kt_ev_grade_setting_away RENAME TO kt_ev_grade_setting");

  j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge1_}});
  auto signed_in = j.Next();
  ASSERT_EQ(signed_in.at("code"), 0);
  EXPECT_EQ(Data(signed_in).at("grade_id"), round_.c_str());
  EXPECT_NE(Data(signed_in).at("player_id"), "");
  EXPECT_EQ(Data(signed_in).at("pause"), "0");
}

}  // namespace
}  // namespace grade::live::testing

namespace grade::live::testing {
namespace {

// A message of a terminal's that is not a refresh notice (those follow an organiser's edit).
json::object NextNotRefresh(Terminal& t) {
  for (int i = 0; i < 10; ++i) {
    auto msg = t.Next();
    if (msg.empty() || msg.at("route").at("type") != "refersh") return msg;
  }
  ADD_FAILURE() << "only refresh notices arrived";
  return {};
}

// A score that names the stage it was typed for, with an id of its own (as the judge page sends it).
class TypedScores : public Judge {
 protected:
  json::object Typed(const std::string& score, const std::string& score_id, const std::string& player) {
    auto msg = Score(judge1_, json::string(score));
    msg["grade_id"] = round_;
    msg["player_id"] = player;
    msg["score_id"] = score_id;
    return msg;
  }
};

TEST_F(TypedScores, AResendChangesNothingAndKeepsTheOrganisersCorrection) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, true, {{&j, judge1_}});
  const std::string id = "0123456789abcdef0123456789abcdef";
  auto typed = Typed("80", id, player1_);
  typed["itemScore"] = json::object{{item1_, "30"}, {item2_, "50"}};
  j.Send("GradeH5", "score", typed);
  auto stored = j.Next();
  ASSERT_EQ(stored.at("code"), 0);
  EXPECT_EQ(Data(stored).at("score"), "80");
  EXPECT_EQ(Data(stored).at("score_id"), json::value(id));
  EXPECT_EQ(pc.NextText(), json::serialize(stored));

  const auto log_id = std::to_string(seed_.Logs(player1_, judge1_).at(0).id);
  auto corrected = test::Manage(Port(), "gradeLog/edit", {{"acid", acid_}, {"id", log_id}, {"score", "75"}});
  ASSERT_EQ(json::parse(corrected.body).as_object().at("code"), 0) << corrected.body;
  EXPECT_EQ(pc.Next().at("route").at("type"), "refersh");

  // The same typed score again (a lost receipt, a reconnect): the sender alone learns it is in, as stored.
  j.Send("GradeH5", "score", typed);
  auto again = NextNotRefresh(j);
  EXPECT_EQ(again.at("code"), 0);
  EXPECT_EQ(Data(again).at("id"), Data(stored).at("id"));
  EXPECT_EQ(Data(again).at("score"), "75");
  EXPECT_EQ(Data(again).at("score_id"), json::value(id));
  EXPECT_TRUE(pc.Quiet());
  ASSERT_EQ(seed_.Logs(player1_, judge1_).size(), 1u);
  EXPECT_EQ(seed_.Logs(player1_, judge1_)[0].score, "75");
  EXPECT_EQ(seed_.Items(log_id).size(), 2u);

  // A new id is a new score, and the same text from another judge is that judge's own id.
  j.Send("GradeH5", "score", Typed("82", "ffff", player1_));
  EXPECT_EQ(Data(NextNotRefresh(j)).at("score"), "82");
  Terminal j2(Port());
  j2.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge2_}});
  ASSERT_EQ(j2.Next().at("code"), 0);
  auto other = Score(judge2_, "60");
  other["score_id"] = id;
  j2.Send("GradeH5", "score", other);
  EXPECT_EQ(Data(j2.Next()).at("score"), "60");
  EXPECT_EQ(seed_.Logs(player1_, judge2_).size(), 1u);
}

TEST_F(TypedScores, AScoreForAPlayerNoLongerOnStageIsRefusedAndStoresNothing) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, true, {{&j, judge1_}});
  pc.Send("GradePc", "switchPlayer", {{"acid", acid_}, {"grade_id", round_}, {"player_id", player2_}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  (void)j.Next();  // the new player

  struct Case {
    const char* name;
    std::string grade_id, player_id;
  };
  const Case cases[] = {
      {"typed for the player before", round_, player1_},
      {"typed in another round", "999", player2_},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto late = Typed("88", std::string("late-") + c.name, c.player_id);
    late["grade_id"] = c.grade_id;
    j.Send("GradeH5", "score", late);
    EXPECT_EQ(j.NextText(), R"({"code":-7,"count":0,"msg":"选手已切换，分数未保存","data":{"grade_id":")" + round_ +
                                R"(","player_id":")" + player2_ + R"("},"route":{"class":"GradeH5","type":"score"}})");
    EXPECT_TRUE(pc.Quiet());
  }
  EXPECT_TRUE(seed_.Logs(player1_, judge1_).empty());
  EXPECT_TRUE(seed_.Logs(player2_, judge1_).empty());
  // Typed for the player on stage, it is stored.
  j.Send("GradeH5", "score", Typed("88", "on-stage", player2_));
  EXPECT_EQ(Data(j.Next()).at("score"), "88");
  (void)pc.Next();
  // Its receipt lost, it is sent again after the stage moved on and scoring closed: still answered as in.
  pc.Send("GradePc", "switchPlayer", {{"acid", acid_}, {"grade_id", round_}, {"player_id", player1_}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  (void)j.Next();
  j.Send("GradeH5", "score", Typed("88", "on-stage", player2_));
  auto again = j.Next();
  EXPECT_EQ(again.at("code"), 0);
  EXPECT_EQ(Str(Data(again).at("player_id")), player2_);
  EXPECT_EQ(Data(again).at("score"), "88");
  EXPECT_EQ(Data(again).at("score_id"), "on-stage");
  EXPECT_TRUE(pc.Quiet());
}

// Killed between a score's send and its push, the server has stored the score or not; a resend after the
// restart leaves exactly one record with that score either way.
TEST_F(TypedScores, AResendAfterACrashLeavesExactlyOneRecord) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string id = "crash-" + std::to_string(round);
    const std::string score = std::to_string(70 + round);
    {
      Terminal pc(Port()), j(Port());
      OpenShow(pc, true, {{&j, judge1_}});
      j.Send("GradeH5", "score", Typed(score, id, player1_));
      if (round == 2) (void)j.Next();  // once after the push, for the case that it surely landed
      ASSERT_EQ(::kill(server_.Pid(), SIGKILL), 0);
      (void)server_.WaitExit(10s);
    }
    server_.Start();
    Terminal pc(Port()), j(Port());
    OpenShow(pc, true, {{&j, judge1_}});
    j.Send("GradeH5", "score", Typed(score, id, player1_));
    auto reply = j.Next();
    EXPECT_EQ(reply.at("code"), 0);
    EXPECT_EQ(Data(reply).at("score"), json::value(score));
    auto logs = seed_.Logs(player1_, judge1_);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].score, score);
    server_.Stop();  // the next round starts from a fresh show
    server_.Start();
  }
}

}  // namespace
}  // namespace grade::live::testing

namespace grade::live::testing {
namespace {

// Every change to a score leaves one row in the audit trail, made in the change's own transaction.
TEST_F(Judge, EveryScoreChangeLeavesItsAuditRow) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, true, {{&j, judge1_}});
  using Params = std::vector<std::pair<std::string, std::string>>;
  auto newest = [&](const Params& filters = {}) {
    Params params{{"acid", acid_}, {"page", "1"}, {"limit", "1"}};
    params.insert(params.end(), filters.begin(), filters.end());
    auto reply = json::parse(test::Manage(Port(), "gradeAudit/getList", params).body).as_object();
    EXPECT_EQ(reply.at("code"), 0);
    const auto& list = reply.at("data").as_array();
    return list.empty() ? json::object{} : list.at(0).as_object();
  };
  auto organiser = [&](const std::string& route, Params params) {
    params.insert(params.begin(), {"acid", acid_});
    auto reply = json::parse(test::Manage(Port(), route, params).body).as_object();
    EXPECT_EQ(reply.at("code"), 0) << route;
    EXPECT_EQ(pc.Next().at("route").at("type"), "refersh");
  };
  std::string log_id;

  struct Step {
    const char* name;
    std::function<void()> change;
    const char* actor;
    const char* action;
    const char* old_score;
    const char* new_score;
    std::optional<std::string> old_items, new_items;  // unchecked when absent
    const char* reason;
  };
  auto items = [&](const char* score) { return R"({")" + item1_ + R"(":")" + score + R"("})"; };
  const Step steps[] = {
      {"a judge's first score",
       [&] {
         auto score = Score(judge1_, "85.50");
         score["itemScore"] = json::object{{item1_, "40"}};
         j.Send("GradeH5", "score", score);
         log_id = Str(Data(j.Next()).at("id"));
         (void)pc.Next();
       },
       "judge", "created", "", "85.50", "", items("40"), ""},
      {"a judge's later score",
       [&] {
         auto score = Score(judge1_, "90");
         score["itemScore"] = json::object{{item1_, "45"}};
         j.Send("GradeH5", "score", score);
         (void)j.Next(), (void)pc.Next();
       },
       "judge", "changed", "85.5", "90", items("40"), items("45"), ""},
      {"the organiser's correction", [&] { organiser("gradeLog/edit", {{"id", log_id}, {"score", "88"}, {"reason", "录入错误"}}); },
       "organiser", "changed", "90", "88", items("45"), items("45"), "录入错误"},
      {"the organiser's delete", [&] { organiser("gradeLog/del", {{"id", log_id}}); },
       "organiser", "deleted", "88", "", items("45"), "", ""},
      {"the round cleared",
       [&] {
         seed_.Score(acid_, round_, player2_, judge2_, "70");
         organiser("gradeLog/clear", {{"grade_id", round_}, {"reason", "重赛"}});
       },
       "organiser", "cleared", "70", "", std::nullopt, "", "重赛"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    auto row = newest();
    EXPECT_EQ(row.at("actor"), step.actor);
    EXPECT_EQ(row.at("action"), step.action);
    EXPECT_EQ(row.at("old_score"), step.old_score);
    EXPECT_EQ(row.at("new_score"), step.new_score);
    if (step.old_items) {
      EXPECT_EQ(row.at("old_items"), json::value(*step.old_items));
    }
    if (step.new_items) {
      EXPECT_EQ(row.at("new_items"), json::value(*step.new_items));
    }
    EXPECT_EQ(row.at("reason"), step.reason);
    EXPECT_FALSE(Str(row.at("terminal")).empty());  // the judge's terminal, or the organiser's address
  }
  // The judge's rows carry their item scores before and after; the organiser's its address.
  auto judged = newest({{"player_id", player1_}, {"judges_id", judge1_}, {"to", "4102444800"}});
  EXPECT_EQ(judged.at("action"), "deleted");
  EXPECT_EQ(judged.at("old_items"), json::value(items("45")));
  EXPECT_EQ(judged.at("terminal"), "127.0.0.1");
  auto none = json::parse(test::Manage(Port(), "gradeAudit/getList", {{"acid", acid_}, {"from", "4102444800"}}).body);
  EXPECT_EQ(none.as_object().at("count"), 0);
  auto all = json::parse(test::Manage(Port(), "gradeAudit/getList", {{"acid", acid_}}).body).as_object();
  EXPECT_EQ(all.at("count"), 6);  // the five above and the seeded score
  auto workbook = test::HttpGet(Port(), "/api/v1/manage/grade/gradeAudit/export?acid=" + acid_);
  EXPECT_EQ(workbook.status, 200u);
  EXPECT_NE(workbook.Header("content-disposition").find(".xlsx"), std::string::npos);
}

}  // namespace
}  // namespace grade::live::testing

namespace grade::live::testing {
namespace {

// A backup taken mid-round restores exactly what was committed then; what is not a backup of ours changes
// nothing.
TEST_F(Judge, BackupsRestoreWhatWasCommittedAndBadFilesChangeNothing) {
  Terminal pc(Port()), j(Port());
  OpenShow(pc, true, {{&j, judge1_}});
  auto score = [&](const char* value) {
    j.Send("GradeH5", "score", Score(judge1_, value));
    EXPECT_EQ(NextNotRefresh(j).at("code"), 0);  // a restore's notices may come first
    (void)NextNotRefresh(pc);
  };
  auto stored = [&] {
    auto logs = seed_.Logs(player1_, judge1_);
    return logs.size() == 1 ? logs[0].score : "records: " + std::to_string(logs.size());
  };
  auto restore = [&](const std::string& bytes) {
    return test::CallUpload(Port(), test::Mode::kPlain, "backup/restore", {}, "backup.db", bytes);
  };

  score("80");
  auto copy = test::HttpGet(Port(), "/api/v1/manage/grade/backup/download");
  ASSERT_EQ(copy.status, 200u);
  ASSERT_TRUE(copy.body.starts_with("SQLite format 3")) << copy.body.substr(0, 40);
  score("90");

  auto restored = restore(copy.body);
  ASSERT_EQ(test::Code(restored), 0) << test::Msg(restored);
  EXPECT_EQ(pc.Next().at("route").at("type"), "refersh");  // every screen re-reads its state
  EXPECT_EQ(stored(), "80");

  // The database as it was before the restore was kept, and restores by its name.
  auto listed = json::parse(test::Manage(Port(), "backup/getList").body).as_object();
  std::string before_restore;
  for (const auto& entry : listed.at("data").as_array()) {
    const std::string name(entry.at("name").as_string());
    if (name.ends_with("-before-restore.db") && before_restore.empty()) before_restore = name;
  }
  ASSERT_FALSE(before_restore.empty()) << json::serialize(listed);
  ASSERT_EQ(test::Code(test::Call(Port(), test::Mode::kPlain, "backup/restore", {{"name", before_restore}})), 0);
  EXPECT_EQ(stored(), "90");

  // A newer database and another program's: made as files here, then offered.
  test::TempDir made;
  auto database = [&](const std::string& name, const std::string& sql, const std::string& from = {}) {
    const auto file = made.Path() / name;
    std::ofstream(file, std::ios::binary) << from;  // an empty file is an empty database
    seed_.Exec("ATTACH DATABASE '" + file.string() + "' AS made");
    seed_.Exec(sql);
    seed_.Exec("DETACH DATABASE made");
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "not a database at all"},
      {"a truncated copy", copy.body.substr(0, copy.body.size() / 2)},
      {"a newer version", database("newer.db", "PRAGMA made.user_version = 999", copy.body)},
      {"another program's database", database("other.db", "CREATE TABLE made.notes (text TEXT)")},
      {"no file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = std::string(c.name) == "no file"
                       ? test::Call(Port(), test::Mode::kPlain, "backup/restore")
                       : restore(c.bytes);
    EXPECT_EQ(test::Code(refused), -1);
    EXPECT_FALSE(test::Msg(refused).empty());
    EXPECT_EQ(stored(), "90");
  }
  // Scoring goes on after all of it.
  score("95");
  EXPECT_EQ(stored(), "95");

  // A clear is preceded by a backup of its own.
  ASSERT_EQ(json::parse(test::Manage(Port(), "gradeLog/clear", {{"acid", acid_}, {"grade_id", round_}}).body)
                .as_object()
                .at("code"),
            0);
  auto after_clear = test::Manage(Port(), "backup/getList").body;
  EXPECT_NE(after_clear.find("-clear.db"), std::string::npos) << after_clear;
}

// A restore brings the rows of the known tables and nothing else of the file: a trigger, view, index,
// table and column planted in a copy stay behind (the trigger would store every new score as 1). A copy
// short of a column is refused and changes nothing. The trail keeps the changes made after the copy and
// says who restored which file.
TEST_F(Judge, RestoreBringsRowsOnlyAndTheTrailSurvivesIt) {
  Terminal pc(Port()), j1(Port()), j2(Port());
  OpenShow(pc, true, {{&j1, judge1_}, {&j2, judge2_}});
  auto score = [&](Terminal& j, const std::string& judge, const char* value) {
    j.Send("GradeH5", "score", Score(judge, value));
    EXPECT_EQ(NextNotRefresh(j).at("code"), 0);
    (void)NextNotRefresh(pc);
  };
  auto stored = [&](const std::string& judge) {
    auto logs = seed_.Logs(player1_, judge);
    return logs.size() == 1 ? logs[0].score : "records: " + std::to_string(logs.size());
  };
  auto trail = [&] {
    auto listed = json::parse(test::Manage(Port(), "gradeAudit/getList", {{"acid", acid_}, {"limit", "100"}}).body);
    return listed.as_object().at("data").as_array();
  };

  score(j1, judge1_, "70");
  auto copy = test::HttpGet(Port(), "/api/v1/manage/grade/backup/download");
  ASSERT_EQ(copy.status, 200u);
  score(j1, judge1_, "75");  // after the copy: the restore takes the score back, not its trace

  test::TempDir made;
  auto altered = [&](const std::string& name, const std::vector<std::string>& statements) {
    const auto file = made.Path() / name;
    std::ofstream(file, std::ios::binary) << copy.body;
    {
      test::DbFile db(file);
      db.Query("PRAGMA journal_mode = DELETE");  // all in the one file once closed
      for (const auto& sql : statements) db.Query(sql);
    }
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const auto planted = altered(
      "planted.db", {"CREATE TRIGGER planted_trigger AFTER INSERT ON kt_ev_grade_log BEGIN "
                     "UPDATE kt_ev_grade_log SET score = '1' WHERE id = NEW.id; END",
                     "CREATE VIEW planted_view AS SELECT * FROM kt_ev_grade_judges",
                     "CREATE INDEX planted_index ON kt_ev_grade_log (score)",
                     "CREATE TABLE planted_table (note TEXT)",
                     "ALTER TABLE kt_ev_grade_log ADD COLUMN planted_column TEXT DEFAULT 'x'"});
  const auto short_of_a_column = altered("short.db", {"ALTER TABLE kt_ev_grade_setting DROP COLUMN mode"});
  auto restore = [&](const std::string& file_name, const std::string& bytes) {
    return test::CallUpload(Port(), test::Mode::kPlain, "backup/restore", {}, file_name, bytes);
  };

  // Refused before anything changes: not even the safety backup is taken.
  const auto trail_before = trail().size();
  auto refused = restore("short.db", short_of_a_column);
  EXPECT_EQ(test::Code(refused), -1);
  EXPECT_NE(test::Msg(refused).find("缺少列 mode"), std::string::npos) << test::Msg(refused);
  EXPECT_EQ(stored(judge1_), "75");
  EXPECT_EQ(trail().size(), trail_before);

  auto restored = restore("planted.db", planted);
  ASSERT_EQ(test::Code(restored), 0) << test::Msg(restored);
  EXPECT_EQ(stored(judge1_), "70");
  test::DbFile live(server_.DataDir() / "grade.db");
  EXPECT_EQ(live.Value("SELECT count(*) FROM sqlite_master WHERE name LIKE 'planted%'"), "0");
  EXPECT_EQ(live.Value("SELECT count(*) FROM pragma_table_info('kt_ev_grade_log') WHERE name = 'planted_column'"), "0");
  EXPECT_EQ(live.IntegrityCheck(), "ok");
  score(j2, judge2_, "80");
  EXPECT_EQ(stored(judge2_), "80");

  // Newest first: judge two's score, the restore, then judge one's change after the copy and before it
  // the copy's own rows.
  auto rows = trail();
  ASSERT_GE(rows.size(), 4u);
  auto field = [&](std::size_t i, const char* key) { return Str(rows[i].at(key)); };
  EXPECT_EQ(field(0, "judges_id"), judge2_);
  EXPECT_EQ(field(1, "action"), "restored");
  EXPECT_EQ(field(1, "actor"), "event-pc");
  EXPECT_EQ(field(1, "terminal"), "127.0.0.1");
  EXPECT_NE(field(1, "reason").find("planted.db"), std::string::npos) << field(1, "reason");
  EXPECT_EQ(field(2, "action"), "changed");
  EXPECT_EQ(field(2, "old_score"), "70");
  EXPECT_EQ(field(2, "new_score"), "75");
  EXPECT_EQ(field(3, "action"), "created");
  EXPECT_EQ(rows.size(), trail_before + 2);  // every row once: the copy's are not doubled
}

}  // namespace
}  // namespace grade::live::testing
