// What the organiser's page reads beyond the fixed routes, end to end: deleted rounds that keep records
// (listed, ranked with score counts, exported as the complete workbook), refresh notices on request, and
// the judge channel's read-only look at the stage.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/xlsx_reader.hpp"
#include "live/terminal.hpp"
#include "manage/fixture.hpp"
#include "support/score_seed.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;
using live::testing::Reply;
using live::testing::Terminal;

// One ranked row as the tests compare it: player id, total, number of scores.
struct Ranked {
  std::string player_id, total, num;
  bool operator==(const Ranked&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Ranked& r) {
  return os << "{" << r.player_id << ", " << r.total << ", " << r.num << "}";
}

class OrganiserViews : public ManageTest {
 protected:
  ScoreSeed Seed() const { return ScoreSeed(Server().DataDir() / "grade.db"); }

  void Settings(const std::string& acid, const std::string& score_rule, const std::string& round_num) {
    auto edited = Api("gradeSetting/edit", {{"acid", acid}, {"symbol", "分"}, {"score_rule", score_rule},
                                            {"judges_rate", "100"}, {"viewer_rate", "0"}, {"round_num", round_num},
                                            {"on_auto_score", "0"}, {"mode", "0"}, {"max_score", "100"},
                                            {"min_score", "0"}, {"on_update_score", "1"}, {"on_auto_grade", "0"}});
    ASSERT_EQ(Code(edited), 0) << Msg(edited);
  }

  std::vector<Ranked> KeptRank(const std::string& acid, const std::string& grade_id) {
    auto reply = Api("gradeLog/keptRank", {{"acid", acid}, {"grade_id", grade_id}});
    EXPECT_EQ(Code(reply), 0) << Msg(reply);
    std::vector<Ranked> rows;
    if (Code(reply) != 0) return rows;
    for (const auto& row : reply.at("data").as_array()) {
      const auto& r = row.as_object();
      rows.push_back({Text(r.at("player_id")), Text(r.at("total")), Text(r.at("num"))});
    }
    return rows;
  }

  // The complete workbook's sheets by name; fails the test when the reply is not one.
  std::map<std::string, std::vector<std::vector<std::string>>> FullExport(const std::string& acid,
                                                                          const std::string& grade_id) {
    auto reply = Manage(Port(), "gradeLog/exportFull", {{"grade_id", grade_id}, {"acid", acid}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.Header("content-disposition").find("filename="), std::string::npos) << reply.body.substr(0, 300);
    std::map<std::string, std::vector<std::vector<std::string>>> sheets;
    auto book = ReadXlsx(reply.body);
    if (!book) {
      ADD_FAILURE() << book.error() << ": " << reply.body.substr(0, 300);
      return sheets;
    }
    for (auto& sheet : *book) sheets[sheet.name] = std::move(sheet.rows);
    return sheets;
  }
};

// The cell of a row under a title ("" when the row is shorter: trailing blanks are left out).
std::string Cell(const std::vector<std::vector<std::string>>& sheet, std::size_t row, const std::string& title) {
  const auto& titles = sheet.at(0);
  const auto at = std::find(titles.begin(), titles.end(), title);
  if (at == titles.end()) {
    ADD_FAILURE() << "no column " << title;
    return {};
  }
  const auto column = static_cast<std::size_t>(at - titles.begin());
  return column < sheet.at(row).size() ? sheet.at(row)[column] : std::string();
}

TEST_P(OrganiserViews, DeletedRoundsKeepTheirRecordsListedRankedAndExported) {
  const std::string acid = NewActivity();
  Settings(acid, "0", "2");  // trimmed mean: fewer than three scores give 0
  std::string live, kept, empty, a, b, c, d, e, item;
  std::vector<std::string> judges;
  {
    auto seed = Seed();
    live = seed.Round(acid, "初赛", "1");
    kept = seed.Round(acid, "复赛", "2");
    empty = seed.Round(acid, "表演", "3");
    item = seed.Item(acid, "唱功");
    for (const char* j : {"1", "2", "3"}) judges.push_back(seed.Judge(acid, std::string("J") + j, j));
    a = seed.Player(acid, live, "1", {"1", "甲", "", "", ""});
    b = seed.Player(acid, live, "2", {"2", "乙", "", "", ""});
    c = seed.Player(acid, live, "3", {"3", "丙", "", "", ""});
    d = seed.Player(acid, kept, "1", {"4", "丁", "", "", ""});
    e = seed.Player(acid, kept, "2", {"5", "戊", "", "", ""});
    const char* a_scores[] = {"80", "85.666", "90"};
    const char* d_scores[] = {"70", "80", "95"};
    for (int j = 0; j < 3; ++j) {
      seed.Score(acid, live, a, judges[j], a_scores[j]);
      seed.Score(acid, kept, d, judges[j], d_scores[j], {{item, std::to_string(30 + j) + ".5"}});
    }
    seed.Score(acid, live, b, judges[0], "70");
  }
  for (const auto& round : {kept, empty}) {
    auto deleted = Api("grade/del", {{"acid", acid}, {"id", round}});
    ASSERT_EQ(Code(deleted), 0) << Msg(deleted);
  }

  // Only the deleted round that holds records is listed.
  auto rounds = Api("gradeLog/keptRounds", {{"acid", acid}});
  ASSERT_EQ(Code(rounds), 0) << Msg(rounds);
  EXPECT_EQ(json::serialize(rounds.at("data")),
            R"([{"id":")" + kept + R"(","name":"复赛","records":3}])");

  struct Case {
    const char* name;
    std::string grade_id;
    std::vector<Ranked> ranked;
  };
  const std::vector<Case> cases{
      // Scored players first, then the unscored; one score under the trimmed rule still totals 0.
      {"live round", live, {{a, "85.67", "3"}, {b, "0", "1"}, {c, "0", "0"}}},
      {"deleted round", kept, {{d, "80", "3"}, {e, "0", "0"}}},
      {"deleted round without players or records", empty, {}},
      {"unknown round", "987654321", {}},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    EXPECT_EQ(KeptRank(acid, cs.grade_id), cs.ranked);
    if (cs.ranked.empty()) continue;

    // The complete workbook agrees with the ranking: same players in order, the total (or, for a player
    // without one, why: nobody scored, or too few scores for the trimmed rule) and the count; every judge's
    // score and item score in its own column.
    auto book = FullExport(acid, cs.grade_id);
    ASSERT_TRUE(book.contains("成绩表") && book.contains("打分记录"));
    const auto& results = book["成绩表"];
    ASSERT_EQ(results.size(), cs.ranked.size() + 1);
    for (std::size_t k = 0; k < cs.ranked.size(); ++k) {
      SCOPED_TRACE(k);
      const auto& r = cs.ranked[k];
      EXPECT_EQ(Cell(results, k + 1, "名次"), std::to_string(k + 1));
      const int num = std::stoi(r.num);
      EXPECT_EQ(Cell(results, k + 1, "最终得分"),
                num == 0 ? "未评分" : num < 3 ? "还需 " + std::to_string(3 - num) + " 个评分" : r.total);
      EXPECT_EQ(Cell(results, k + 1, "评分数"), r.num);
    }
    const auto& records = book["打分记录"];
    std::size_t scores = 0;
    for (const auto& r : cs.ranked) scores += std::stoul(r.num);
    EXPECT_EQ(records.size(), scores + 1);
  }
  auto book = FullExport(acid, kept);
  EXPECT_EQ(Cell(book["成绩表"], 1, "J1"), "70");
  EXPECT_EQ(Cell(book["成绩表"], 1, "J3"), "95");
  EXPECT_EQ(Cell(book["成绩表"], 1, "J2·唱功"), "31.5");
  EXPECT_EQ(Cell(book["成绩表"], 2, "J1"), "");

  // Required parameters.
  EXPECT_EQ(Msg(Api("gradeLog/keptRounds", {})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/keptRank", {{"acid", acid}})), "场次id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/keptRank", {{"grade_id", kept}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/exportFull", {{"acid", acid}})), "grade_id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/exportFull", {{"grade_id", kept}})), "acid不能为空");
}

TEST_P(OrganiserViews, RefreshNoticeReachesTheActivitysScreensAndTheStageLookChangesNothing) {
  const std::string acid = NewActivity();
  const std::string other = NewActivity();
  std::string round, p1, p2, judge;
  {
    auto seed = Seed();
    round = seed.Round(acid, "初赛");
    p1 = seed.Player(acid, round, "1", {"1", "甲", "", "", ""});
    p2 = seed.Player(acid, round, "2", {"2", "乙", "", "", ""});
    judge = seed.Judge(acid, "J1");
  }
  Terminal pc(Port()), phone(Port()), probe(Port());
  pc.Send("GradePc", "ini", {{"acid", acid}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  pc.Send("GradePc", "switchGrade", {{"acid", acid}, {"grade_id", round}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  phone.Send("GradeH5", "ini", {{"acid", acid}, {"judges_id", judge}});
  ASSERT_EQ(phone.Next().at("code"), 0);

  // The stage as the big screen moves: each look answers the sender only and joins nothing.
  const auto stage = [&](const std::string& grade_id, const std::string& player_id, const std::string& pause) {
    return R"({"acid":")" + acid + R"(","grade_id":")" + grade_id + R"(","player_id":")" + player_id +
           R"(","pause":")" + pause + R"("})";
  };
  struct Step {
    const char* name;
    const char* type;  // the big screen's command before the look, or nothing
    json::object members;
    std::string expected;
  };
  const std::vector<Step> steps{
      {"round chosen", nullptr, {}, stage(round, p1, "0")},
      {"scoring open", "start", {{"acid", acid}, {"grade_id", round}}, stage(round, p1, "1")},
      {"next player", "switchPlayer", {{"acid", acid}, {"grade_id", round}, {"player_id", p2}}, stage(round, p2, "1")},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.type) {
      pc.Send("GradePc", step.type, step.members);
      EXPECT_EQ(pc.Next().at("code"), 0);
      EXPECT_EQ(phone.Next().at("code"), 0);
    }
    probe.Send("GradeH5", "getStage");
    EXPECT_EQ(probe.NextText(), Reply(0, "success", "GradeH5", "getStage", step.expected));
    EXPECT_TRUE(pc.Quiet(std::chrono::milliseconds(100)));
    EXPECT_TRUE(phone.Quiet(std::chrono::milliseconds(100)));
  }

  // The notice reaches the activity's judge and big screen; the probe is in no room; another activity's
  // notice reaches neither.
  auto told = Api("refresh/notice", {{"acid", acid}});
  EXPECT_EQ(Code(told), 0) << Msg(told);
  EXPECT_TRUE(told.at("data").is_null());
  EXPECT_EQ(phone.NextText(), Reply(0, "success", "GradeH5", "refersh"));
  EXPECT_EQ(pc.NextText(), Reply(0, "success", "GradePc", "refersh"));
  EXPECT_EQ(Code(Api("refresh/notice", {{"acid", other}})), 0);
  EXPECT_EQ(Msg(Api("refresh/notice", {})), "活动id不能为空");
  EXPECT_TRUE(probe.Quiet());
  EXPECT_TRUE(pc.Quiet(std::chrono::milliseconds(100)));
  EXPECT_TRUE(phone.Quiet(std::chrono::milliseconds(100)));

  // The look changed nothing: the stage reads the same.
  probe.Send("GradeH5", "getStage");
  EXPECT_EQ(probe.NextText(), Reply(0, "success", "GradeH5", "getStage", stage(round, p2, "1")));

  // An activity without rounds open on the big screen: no round or player, scoring not started.
  pc.Send("GradePc", "ini", {{"acid", other}});
  ASSERT_EQ(pc.Next().at("code"), 0);
  probe.Send("GradeH5", "getStage");
  auto look = json::parse(probe.NextText()).as_object();
  EXPECT_EQ(json::serialize(look.at("data")),
            R"({"acid":")" + other + R"(","grade_id":"","player_id":"","pause":"0"})");
}

GRADE_BOTH_MODES(OrganiserViews);

// Before any big screen opened an activity there is no stage at all.
TEST(StageLook, NoActivityOpenReadsNull) {
  ServerProcess server;
  Terminal probe(server.Port());
  probe.Send("GradeH5", "getStage");
  EXPECT_EQ(probe.NextText(), Reply(0, "success", "GradeH5", "getStage"));
}

}  // namespace
}  // namespace grade::test
