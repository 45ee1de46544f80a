// Settings endpoints end to end: defaults, the mode lock, the refresh notice, custom style sheets.
#include <gtest/gtest.h>

#include <string>

#include "manage/fixture.hpp"
#include "support/score_screen.hpp"
#include "support/score_seed.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

class GradeSettingApi : public ManageTest {
 protected:
  // Every field of the settings edit, with mode and rule as given.
  static Params Settings(const std::string& acid, const std::string& mode, const std::string& rule) {
    return {{"acid", acid},          {"symbol", "sym"},     {"score_rule", rule}, {"judges_rate", "60.00"},
            {"viewer_rate", "40.00"}, {"round_num", "1"},    {"on_auto_score", "1"}, {"mode", mode},
            {"max_score", "10.00"},   {"min_score", "1.00"}, {"on_update_score", "1"}, {"on_auto_grade", "1"}};
  }
  json::object Detail(const std::string& acid) { return Api("gradeSetting/detail", {{"acid", acid}}); }
};

TEST_P(GradeSettingApi, FirstReadCreatesTheDefaults) {
  const std::string acid = NewActivity();
  auto first = Detail(acid);
  ASSERT_EQ(Code(first), 0) << Msg(first);
  const std::pair<const char*, const char*> defaults[] = {
      {"acid", acid.c_str()}, {"score_rule", "0"}, {"round_num", "2"}, {"mode", "1"}, {"max_score", "100.00"},
      {"min_score", "80.00"}, {"judges_rate", "50.00"}, {"viewer_rate", "50.00"}, {"on_auto_grade", "0"},
      {"pc", ""},            {"h5", ""}};
  for (const auto& [key, value] : defaults) EXPECT_EQ(DataText(first, key), value) << key;
  EXPECT_EQ(DataText(Detail(acid), "id"), DataText(first, "id"));
  EXPECT_EQ(Msg(Api("gradeSetting/detail")), "活动id不能为空");
}

TEST_P(GradeSettingApi, ModeIsLockedOnlyWhileScoresExist) {
  const std::string acid = NewActivity();
  std::string round, judge;
  {
    ScoreSeed seed(Server().DataDir() / "grade.db");
    round = seed.Round(acid, "r");
    const std::string player = seed.Player(acid, round, "1", {"1", "a", "", "", ""});
    judge = seed.Judge(acid, "j");
    seed.Score(acid, round, player, judge, "90");
  }
  auto big_screen = ScoreScreen::BigScreen(Port(), acid);
  auto terminal = ScoreScreen::Judge(Port(), acid, judge);

  // The same mode: everything else changes, an absent symbol becomes empty text, the screens reload.
  Params same = Settings(acid, "1", "2");
  std::erase_if(same, [](const auto& p) { return p.first == "symbol"; });
  auto accepted = Api("gradeSetting/edit", same);
  ASSERT_EQ(Code(accepted), 0) << Msg(accepted);
  EXPECT_EQ(accepted.at("data"), "");
  EXPECT_EQ(terminal.NextNotice(), kJudgeNotice);
  EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);
  auto stored = Detail(acid);
  EXPECT_EQ(DataText(stored, "score_rule"), "2");
  EXPECT_EQ(DataText(stored, "symbol"), "");
  EXPECT_EQ(DataText(stored, "judges_rate"), "60.00");

  // Another mode once scoring began: refused, unchanged, nobody told.
  auto locked = Api("gradeSetting/edit", Settings(acid, "2", "1"));
  EXPECT_EQ(Code(locked), -1);
  EXPECT_EQ(Msg(locked), "已经产生数据无法修改");
  EXPECT_EQ(DataText(Detail(acid), "mode"), "1");
  EXPECT_EQ(DataText(Detail(acid), "score_rule"), "2");
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);

  // Once the round's scores are cleared the mode may change again.
  ASSERT_EQ(Code(Api("gradeLog/clear", {{"acid", acid}, {"grade_id", round}})), 0);
  EXPECT_EQ(terminal.NextNotice(), kJudgeNotice);
  EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);
  EXPECT_EQ(Code(Api("gradeSetting/edit", Settings(acid, "2", "1"))), 0);
  EXPECT_EQ(DataText(Detail(acid), "mode"), "2");
  EXPECT_EQ(DataText(Detail(acid), "symbol"), "sym");
  EXPECT_EQ(terminal.NextNotice(), kJudgeNotice);
  EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);

  // Required fields, in the order listed.
  EXPECT_EQ(Msg(Api("gradeSetting/edit", {{"score_rule", "1"}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeSetting/edit", {{"acid", acid}})), "score_rule不能为空");
  EXPECT_EQ(Msg(Api("gradeSetting/edit", {{"acid", acid}, {"score_rule", "1"}, {"round_num", "2"},
                                          {"on_auto_score", "0"}})),
            "mode不能为空");
  EXPECT_EQ(terminal.Drain(), 0);
}

TEST_P(GradeSettingApi, CustomStyleSheets) {
  const std::string acid = NewActivity();
  // Written before the settings were ever read: the row is made first, so the sheets are not lost.
  ASSERT_EQ(Code(Api("gradeSetting/editDiyCss", {{"acid", acid}, {"pc", "body{color:red}"}, {"h5", "p{}"}})), 0);
  auto css = Api("gradeSetting/getDiyCss", {{"acid", acid}});
  ASSERT_EQ(Code(css), 0) << Msg(css);
  EXPECT_EQ(css.at("data"), (json::object{{"pc", "body{color:red}"}, {"h5", "p{}"}}));

  // Only pc: h5 becomes empty text.
  ASSERT_EQ(Code(Api("gradeSetting/editDiyCss", {{"acid", acid}, {"pc", ".a>b{}"}})), 0);
  css = Api("gradeSetting/getDiyCss", {{"acid", acid}});
  EXPECT_EQ(DataText(css, "pc"), ".a>b{}");
  EXPECT_EQ(DataText(css, "h5"), "");
  EXPECT_EQ(DataText(Detail(acid), "pc"), ".a>b{}");

  EXPECT_EQ(Msg(Api("gradeSetting/editDiyCss", {{"pc", "x"}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeSetting/getDiyCss")), "活动id不能为空");
}

GRADE_BOTH_MODES(GradeSettingApi);

}  // namespace
}  // namespace grade::test
