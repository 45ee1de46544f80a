// Big-screen commands against the real server binary: the show payload, the round states and where
// each push goes.
#include <gtest/gtest.h>

#include <optional>

#include "live/terminal.hpp"
#include "support/live_seed.hpp"
#include "support/server_process.hpp"

namespace grade::live::testing {
namespace {

using test::LiveSeed;
using test::ServerProcess;

class BigScreen : public ::testing::Test {
 protected:
  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  unsigned short Port() const { return server_.Port(); }
};

// The Parts' members, and the result row of the player on stage and the voting switch after them (sorted).
const std::vector<std::string> kShowKeys{"grade_id",      "grade_judges", "grade_list",  "grade_log", "grade_setting",
                                          "pause",         "player_id",    "player_list", "result",    "total",
                                          "vote"};

TEST_F(BigScreen, ShowPayloadKeepsKindsAndEveryRoundKeepsItsState) {
  const auto acid = seed_.Activity("晚会");
  const auto round5 = seed_.Round(acid, "初赛", "1");
  const auto round6 = seed_.Round(acid, "决赛", "2");
  const auto p51 = seed_.Player(acid, round5, "1", "甲");
  seed_.Player(acid, round5, "2", "乙");
  const auto p61 = seed_.Player(acid, round6, "1", "丙");
  const auto p62 = seed_.Player(acid, round6, "2", "丁");
  const auto judge1 = seed_.Judge(acid, "评委一", "1");
  const auto judge2 = seed_.Judge(acid, "评委二", "2");

  Terminal pc(Port());
  pc.Send("GradePc", "ini", {{"acid", acid}});
  auto show = pc.Next();
  EXPECT_EQ(show.at("code"), 0);
  EXPECT_EQ(Keys(Data(show)), kShowKeys);
  // Nothing chosen yet: the first round and its first player, as integers.
  EXPECT_EQ(Data(show).at("grade_id"), json::value(std::stoll(round5)));
  EXPECT_EQ(Data(show).at("player_id"), json::value(std::stoll(p51)));
  EXPECT_EQ(Data(show).at("pause"), "0");
  EXPECT_EQ(Data(show).at("grade_list").as_array().size(), 2u);
  EXPECT_EQ(Data(show).at("player_list").as_array().size(), 2u);
  EXPECT_EQ(Data(show).at("grade_judges").as_array().size(), 2u);
  EXPECT_EQ(Data(show).at("grade_log"), "");
  EXPECT_EQ(Data(show).at("total"), "0");
  EXPECT_EQ(Data(show).at("grade_setting").as_object().at("acid"), json::value(acid));
  EXPECT_EQ(Keys(Data(show).at("player_list").as_array()[0].as_object()).front(), "id");  // records as stored

  Terminal j1(Port()), j2(Port());
  for (auto [terminal, id] : {std::pair{&j1, judge1}, std::pair{&j2, judge2}}) {
    terminal->Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", id}});
    EXPECT_EQ(terminal->Next().at("code"), 0);
  }

  // A round chosen by the big screen is text from then on; its first player stays an integer.
  pc.Send("GradePc", "switchGrade", {{"acid", acid}, {"grade_id", round6}});
  auto switched = pc.NextText();
  auto switched_data = Data(json::parse(switched).as_object());
  EXPECT_EQ(switched_data.at("grade_id"), json::value(round6));
  EXPECT_EQ(switched_data.at("player_id"), json::value(std::stoll(p61)));
  EXPECT_EQ(switched_data.at("pause"), "0");
  EXPECT_EQ(j1.NextText(), switched);  // every judge gets the same bytes
  EXPECT_EQ(j2.NextText(), switched);

  for (const char* state : {"1", "2", "0"}) {
    SCOPED_TRACE(state);
    pc.Send("GradePc", "start", {{"acid", acid}, {"grade_id", round6}});
    const auto pushed = Reply(0, "success", "GradePc", "start", std::string(R"({"pause":")") + state + "\"}");
    EXPECT_EQ(pc.NextText(), pushed);
    EXPECT_EQ(j1.NextText(), pushed);
    EXPECT_EQ(j2.NextText(), pushed);
  }
  pc.Send("GradePc", "pause", {{"acid", acid}, {"grade_id", round6}});
  for (auto* terminal : {&pc, &j1, &j2}) EXPECT_EQ(terminal->NextText(), Reply(0, "success", "GradePc", "pause"));

  // A round never shown has no state: refused, and nobody else hears of it.
  pc.Send("GradePc", "start", {{"acid", acid}, {"grade_id", "999999"}});
  EXPECT_EQ(pc.NextText(), Reply(-1, "未找到当前状态", "GradePc", "start"));
  EXPECT_TRUE(j1.Quiet());

  pc.Send("GradePc", "switchPlayer", {{"acid", acid}, {"grade_id", round6}, {"player_id", p62}});
  EXPECT_EQ(Data(pc.Next()).at("player_id"), json::value(p62));
  (void)j1.Next(), (void)j2.Next();

  // A later big screen takes the stored choice with its kind, and the round's state as left.
  Terminal pc2(Port());
  pc2.Send("GradePc", "ini", {{"acid", acid}});
  auto again = Data(pc2.Next());
  EXPECT_EQ(again.at("grade_id"), json::value(round6));
  EXPECT_EQ(again.at("player_id"), json::value(p62));
  EXPECT_EQ(again.at("pause"), "1");
  EXPECT_EQ(Data(pc.Next()).at("player_id"), json::value(p62));  // the first screen shares the room

  // Back to the first round, sent as a number: read as text, and its own state is still "0".
  pc.Send("GradePc", "switchGrade", {{"acid", acid}, {"grade_id", std::stoll(round5)}});
  auto back = Data(pc.Next());
  EXPECT_EQ(back.at("grade_id"), json::value(round5));
  EXPECT_EQ(back.at("pause"), "0");
}

TEST_F(BigScreen, ActivityWithoutRoundsShowsEmptyForms) {
  const auto acid = seed_.Activity("空活动");
  const auto judge = seed_.Judge(acid, "评委", "1");
  Terminal pc(Port());
  pc.Send("GradePc", "ini", {{"acid", acid}});
  auto show = Data(pc.Next());
  for (const char* key : {"grade_id", "player_id", "grade_list", "player_list", "grade_log", "total"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(show.at(key), "");
  }
  EXPECT_EQ(show.at("pause"), "0");
  ASSERT_TRUE(show.at("grade_judges").is_array());
  EXPECT_EQ(show.at("grade_judges").as_array().size(), 1u);

  Terminal j(Port());
  j.Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", judge}});
  auto ini = Data(j.Next());
  EXPECT_EQ(ini.at("grade_id"), "");  // the round's state key ends in "-" and holds "0"
  EXPECT_EQ(ini.at("pause"), "0");
  EXPECT_EQ(ini.at("player_id"), "");

  pc.Send("GradePc", "ini", {{"acid", acid}});
  auto pushed = pc.NextText();
  EXPECT_EQ(j.NextText(), pushed);

  // Starting the round-less activity works on the key that ends in "-".
  pc.Send("GradePc", "start", {{"acid", acid}, {"grade_id", ""}});
  EXPECT_EQ(pc.NextText(), Reply(0, "success", "GradePc", "start", R"({"pause":"1"})"));
}

TEST_F(BigScreen, MissingMembersAreAnsweredToTheSenderOnly) {
  struct Case {
    const char* type;
    json::object members;
    const char* msg;
  };
  const Case cases[] = {
      {"ini", {}, "acid不能为空"},
      {"switchGrade", {}, "acid不能为空"},
      {"switchGrade", {{"acid", "1"}}, "场次id不能为空"},
      {"switchPlayer", {{"acid", "1"}}, "场次id不能为空"},
      {"switchPlayer", {{"acid", "1"}, {"grade_id", "2"}}, "选手id不能为空"},
      {"start", {{"grade_id", "2"}}, "acid不能为空"},
      {"start", {{"acid", "1"}}, "场次id不能为空"},
      {"pause", {{"acid", "1"}}, "场次id不能为空"},
      {"rank", {{"acid", "1"}}, "场次id不能为空"},
      {"total", {}, "acid不能为空"},  // nothing opened yet: -5
  };
  Terminal pc(Port());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.msg);
    pc.Send("GradePc", c.type, c.members);
    EXPECT_EQ(pc.NextText(), Reply(std::string(c.type) == "total" ? -5 : -1, c.msg, "GradePc", c.type));
  }
  // A member sent as null counts as given.
  pc.Send("GradePc", "start", {{"acid", "1"}, {"grade_id", nullptr}});
  EXPECT_EQ(pc.NextText(), Reply(-1, "未找到当前状态", "GradePc", "start"));
}

TEST_F(BigScreen, TotalAndRankGoToTheBigScreenRoom) {
  const auto acid = seed_.Activity("排行");
  const auto round = seed_.Round(acid, "决赛", "1");
  const auto p1 = seed_.Player(acid, round, "1", "甲");
  const auto p2 = seed_.Player(acid, round, "2", "乙");
  const auto judge = seed_.Judge(acid, "评委", "1");
  const auto bare_round = seed_.Round(acid, "无字段", "2");
  seed_.Player(acid, bare_round, "1", "丙");
  seed_.DropCaptions(bare_round);
  seed_.Setting(acid, "score_rule", "1");  // the average: one score makes a total

  Terminal pc(Port()), other(Port()), j(Port());
  pc.Send("GradePc", "ini", {{"acid", acid}});
  (void)pc.Next();
  other.Send("GradePc", "ini", {{"acid", acid}});
  (void)pc.Next(), (void)other.Next();
  j.Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", judge}});
  (void)j.Next();

  // Nobody has scored: every player of the round with total "0", and the round's captions.
  pc.Send("GradePc", "rank", {{"acid", acid}, {"grade_id", round}});
  auto rank = pc.NextText();
  EXPECT_EQ(other.NextText(), rank);
  auto ranked = Data(json::parse(rank).as_object());
  EXPECT_EQ(Keys(ranked), (std::vector<std::string>{"player_info", "rank"}));
  ASSERT_EQ(ranked.at("rank").as_array().size(), 2u);
  EXPECT_EQ(ranked.at("rank").as_array()[0].at("total"), "0");
  EXPECT_EQ(ranked.at("player_info").at("grade_id"), json::value(round));

  pc.Send("GradePc", "start", {{"acid", acid}, {"grade_id", round}});
  (void)pc.Next(), (void)other.Next(), (void)j.Next();
  j.Send("GradeH5", "score", {{"acid", acid}, {"judges_id", judge}, {"score", "88.5"}});
  (void)j.Next(), (void)pc.Next(), (void)other.Next();

  pc.Send("GradePc", "total", {});
  auto totals = pc.Next();
  EXPECT_EQ(totals.at("route"), (json::object{{"class", "GradePc"}, {"type", "total"}}));
  const auto& rows = totals.at("data").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("player_id"), std::stoll(p1));  // the current player first
  EXPECT_EQ(rows[0].at("total"), "88.5");
  EXPECT_EQ(rows[1].at("player_id"), std::stoll(p2));
  (void)other.Next();
  EXPECT_TRUE(j.Quiet(200ms));  // totals are for the big screens only

  // A round without a caption record ranks all the same, with no captions.
  pc.Send("GradePc", "rank", {{"acid", acid}, {"grade_id", bare_round}});
  auto bare = Data(pc.Next());
  EXPECT_TRUE(bare.at("player_info").is_null());
  EXPECT_EQ(bare.at("rank").as_array().size(), 1u);
}

TEST_F(BigScreen, RejoiningKeepsOneMemberAndEachActivityKeepsItsRooms) {
  const auto acid_a = seed_.Activity("甲活动");
  const auto round_a = seed_.Round(acid_a, "场次", "1");
  seed_.Player(acid_a, round_a, "1", "甲");
  const auto judge_a = seed_.Judge(acid_a, "甲评委", "1");
  const auto acid_b = seed_.Activity("乙活动");
  const auto judge_b = seed_.Judge(acid_b, "乙评委", "1");

  Terminal pc_a(Port()), j_a(Port());
  pc_a.Send("GradePc", "ini", {{"acid", acid_a}});
  pc_a.Send("GradePc", "ini", {{"acid", acid_a}});
  (void)pc_a.Next(), (void)pc_a.Next();
  j_a.Send("GradeH5", "ini", {{"acid", acid_a}, {"judges_id", judge_a}});
  j_a.Send("GradeH5", "ini", {{"acid", acid_a}, {"judges_id", judge_a}});
  EXPECT_EQ(j_a.Next().at("code"), 0);
  EXPECT_EQ(j_a.Next().at("code"), 0);

  // A second big screen opens another activity: the judge terminals now serve that one.
  Terminal pc_b(Port()), j_b(Port());
  pc_b.Send("GradePc", "ini", {{"acid", acid_b}});
  (void)pc_b.Next();
  j_b.Send("GradeH5", "ini", {{"acid", acid_b}, {"judges_id", judge_b}});
  EXPECT_EQ(j_b.Next().at("code"), 0);
  Terminal late_a(Port());
  late_a.Send("GradeH5", "ini", {{"acid", acid_a}, {"judges_id", judge_a}});
  EXPECT_EQ(late_a.NextText(), Reply(-6, "活动id与大屏不一致", "GradeH5", "ini"));

  // Commands for the first activity still reach its rooms, once per member, and nobody else's.
  pc_a.Send("GradePc", "start", {{"acid", acid_a}, {"grade_id", round_a}});
  const auto pushed = Reply(0, "success", "GradePc", "start", R"({"pause":"1"})");
  EXPECT_EQ(pc_a.NextText(), pushed);
  EXPECT_EQ(j_a.NextText(), pushed);
  EXPECT_TRUE(pc_a.Quiet());
  EXPECT_TRUE(j_a.Quiet(100ms));
  EXPECT_TRUE(pc_b.Quiet(100ms));
  EXPECT_TRUE(j_b.Quiet(100ms));
}

// The next judge status that passes the test, skipping the other pushes (a bounded number of them).
template <class Pred>
json::object NextStatus(Terminal& terminal, Pred pred) {
  for (int i = 0; i < 20; ++i) {
    auto msg = terminal.Next();
    if (msg.empty()) break;
    const auto& route = msg.at("route").as_object();
    if (route.at("class") == "GradePc" && route.at("type") == "judgeStatus" && pred(Data(msg))) return msg;
  }
  ADD_FAILURE() << "no judge status of the expected state";
  return {};
}

const json::object& JudgeOf(const json::object& status, std::size_t i) {
  return status.at("judges").as_array().at(i).as_object();
}

// The judge status is pushed once a page asked for it: to the big screen in its room and to another
// page in the activity's status room, as judges join, score and leave; an activity nobody asked about
// gets no push at all.
TEST_F(BigScreen, JudgeStatusFollowsJudgesOnceAskedFor) {
  const auto acid = seed_.Activity("状态");
  const auto round = seed_.Round(acid, "初赛", "1");
  const auto player = seed_.Player(acid, round, "1", "甲");
  const auto judge1 = seed_.Judge(acid, "评委一", "1");
  const auto judge2 = seed_.Judge(acid, "评委二", "2");

  Terminal pc(Port());
  pc.Send("GradePc", "ini", {{"acid", acid}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  {
    // Nobody has asked yet: a judge signing in is not pushed.
    Terminal early(Port());
    early.Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", judge2}});
    ASSERT_EQ(early.Next().at("code"), 0);
    EXPECT_TRUE(pc.Quiet());
  }
  pc.Send("GradePc", "judgeStatus", {{"acid", acid}});
  auto first = pc.Next();
  ASSERT_EQ(first.at("code"), 0);
  const auto& data = Data(first);
  EXPECT_EQ(Keys(data), (std::vector<std::string>{"acid", "live", "grade_id", "player_id", "pause", "judges", "scored", "total",
                                                  "result"}));
  EXPECT_EQ(data.at("live"), true);
  EXPECT_EQ(data.at("player_id"), json::value(player));
  EXPECT_EQ(data.at("total"), 2);
  EXPECT_EQ(Keys(JudgeOf(data, 0)),
            (std::vector<std::string>{"judges_id", "info", "devices", "signed_in", "scored", "last_time"}));
  EXPECT_EQ(JudgeOf(data, 0).at("judges_id"), json::value(judge1));
  EXPECT_EQ(JudgeOf(data, 0).at("signed_in"), false);
  EXPECT_EQ(JudgeOf(data, 1).at("signed_in"), true);  // signed in before (its terminal is on its way out)

  Terminal manage(Port());
  manage.Send("GradePc", "judgeStatus", {{"acid", acid}});
  ASSERT_EQ(manage.Next().at("code"), 0);

  std::optional<Terminal> j1;
  j1.emplace(Port());
  j1->Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", judge1}});
  ASSERT_EQ(j1->Next().at("code"), 0);
  for (auto* watcher : {&pc, &manage}) {
    auto joined = NextStatus(*watcher, [](const json::object& d) { return JudgeOf(d, 0).at("devices") == 1; });
    EXPECT_EQ(JudgeOf(Data(joined), 0).at("signed_in"), true);
    EXPECT_NE(JudgeOf(Data(joined), 0).at("last_time"), 0);
  }

  pc.Send("GradePc", "start", {{"acid", acid}, {"grade_id", round}});
  NextStatus(pc, [](const json::object& d) { return d.at("pause") == "1"; });
  (void)j1->Next();
  j1->Send("GradeH5", "score", {{"acid", acid}, {"judges_id", judge1}, {"score", "88"}});
  ASSERT_EQ(j1->Next().at("code"), 0);
  for (auto* watcher : {&pc, &manage}) {
    auto scored = NextStatus(*watcher, [](const json::object& d) { return d.at("scored") == 1; });
    EXPECT_EQ(JudgeOf(Data(scored), 0).at("scored"), true);
    EXPECT_EQ(JudgeOf(Data(scored), 1).at("scored"), false);
  }

  j1.reset();
  NextStatus(manage, [](const json::object& d) { return JudgeOf(d, 0).at("devices") == 0; });
  NextStatus(pc, [](const json::object& d) { return JudgeOf(d, 0).at("devices") == 0; });
}

TEST_F(BigScreen, ScreenOptionsAreTheActivitysAndTheRevealIsArmedBeforeTheClose) {
  const auto acid = seed_.Activity("双屏");
  const auto round = seed_.Round(acid, "初赛", "1");
  const auto p1 = seed_.Player(acid, round, "1", "甲");
  const auto p2 = seed_.Player(acid, round, "2", "乙");
  Terminal a(Port()), b(Port());
  for (auto* pc : {&a, &b}) {
    pc->Send("GradePc", "ini", {{"acid", acid}});
    (void)pc->Next();
  }
  (void)a.Next();  // b's ini reaches a too
  auto options = [](const json::object& msg) {
    const auto& d = Data(msg);
    return json::serialize(json::object{{"chosen", d.at("chosen")}, {"strip", d.at("strip")}, {"reveal", d.at("reveal")},
                                        {"step", d.at("step")}});
  };

  // A choice made on one screen reaches every screen of the activity; a later seed does not undo it.
  a.Send("GradePc", "screenOptions", {{"acid", acid}, {"reveal", "1"}});
  const auto chosen = R"({"chosen":true,"strip":true,"reveal":true,"step":{"grade_id":"","player_id":"","step":0}})";
  EXPECT_EQ(options(a.Next()), chosen);
  EXPECT_EQ(options(b.Next()), chosen);
  b.Send("GradePc", "screenOptions", {{"acid", acid}, {"seed", "1"}, {"reveal", "0"}, {"strip", "0"}});
  EXPECT_EQ(options(a.Next()), chosen);
  EXPECT_EQ(options(b.Next()), chosen);

  // Closing scoring of the player on stage arms its reveal, pushed before the close itself.
  for (const char* state : {"1", "2"}) {
    a.Send("GradePc", "start", {{"acid", acid}, {"grade_id", round}});
    if (std::string_view(state) == "2") {
      const auto armed = std::string(R"({"chosen":true,"strip":true,"reveal":true,"step":{"grade_id":")") + round +
                         R"(","player_id":")" + p1 + R"(","step":0}})";
      for (auto* pc : {&a, &b}) EXPECT_EQ(options(pc->Next()), armed);
    }
    const auto pushed = Reply(0, "success", "GradePc", "start", std::string(R"({"pause":")") + state + "\"}");
    for (auto* pc : {&a, &b}) EXPECT_EQ(pc->NextText(), pushed);
  }
  // A step counts only for the armed player.
  b.Send("GradePc", "screenOptions", {{"acid", acid}, {"advance", "1"}, {"grade_id", round}, {"player_id", p2}});
  EXPECT_EQ(Data(a.Next()).at("step").at("step"), 0);
  (void)b.Next();
  b.Send("GradePc", "screenOptions", {{"acid", acid}, {"advance", "1"}, {"grade_id", round}, {"player_id", p1}});
  for (auto* pc : {&a, &b}) EXPECT_EQ(Data(pc->Next()).at("step").at("step"), 1);

  // A connection outside the room (a screen that has not opened the activity) is answered itself.
  Terminal c(Port());
  c.Send("GradePc", "screenOptions", {{"acid", acid}});
  EXPECT_EQ(Data(c.Next()).at("step").at("step"), 1);
  c.Send("GradePc", "screenOptions", {});
  EXPECT_EQ(c.NextText(), Reply(-1, "acid不能为空", "GradePc", "screenOptions"));
}

TEST_F(BigScreen, TheLookIsReadWithoutManagementData) {
  const auto acid = seed_.Activity("外观");
  Terminal phone(Port());
  phone.Send("GradeH5", "getLook", {{"acid", acid}, {"page", "h5"}});
  auto look = phone.Next();
  ASSERT_EQ(look.at("code"), 0);
  EXPECT_EQ(Keys(Data(look)), (std::vector<std::string>{"acid", "active_name", "main", "rank"}));
  EXPECT_EQ(Data(look).at("active_name"), "外观");
  for (const char* record : {"main", "rank"}) {
    const auto& fields = Data(look).at(record).as_object();
    for (const char* hidden : {"id", "acid", "create_time", "update_time", "delete_time"}) EXPECT_FALSE(fields.contains(hidden));
    EXPECT_TRUE(fields.contains("bg_vertical"));
  }
  phone.Send("GradeH5", "getLook", {{"acid", acid}, {"page", "pc"}});
  EXPECT_TRUE(Data(phone.Next()).at("main").as_object().contains("judges_name_size"));
  for (auto [members, msg] : {std::pair{json::object{{"acid", "999999"}}, "活动不存在"},
                              std::pair{json::object{{"acid", acid}, {"page", "x"}}, "page只能是pc或h5"},
                              std::pair{json::object{}, "acid不能为空"}}) {
    phone.Send("GradeH5", "getLook", members);
    EXPECT_EQ(phone.NextText(), Reply(-1, msg, "GradeH5", "getLook"));
  }
}

}  // namespace
}  // namespace grade::live::testing
