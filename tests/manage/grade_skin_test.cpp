// Appearance endpoints end to end: the four records chosen by cate, their field lists, and the judge-only
// refresh notice.
#include <gtest/gtest.h>

#include <string>

#include "manage/fixture.hpp"
#include "support/score_screen.hpp"
#include "support/score_seed.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// Reads and edits an activity's appearance records through the API and counts the notices that
// open screens receive. Detail fetches one record by activity and cate. EditWith builds on it,
// turning the record just read into a full edit request, so an edit starts from the stored state.
// The tests then read the record again to see what was kept. Each test begins with an activity of
// its own, which keeps its records apart from those of the other tests.
class GradeSkinApi : public ManageTest {
 protected:
  json::object Detail(const std::string& acid, const std::string& cate) {
    return Api("gradeSkin/detail", {{"acid", acid}, {"cate", cate}});
  }
  // An edit that sends back every field of the record as read, with one change.
  json::object EditWith(const std::string& acid, const std::string& cate, const std::string& key,
                        const std::string& value, const std::string& drop = "") {
    // acid and cate go in first and the loop adds the rest. A key that the record lacks changes
    // nothing, because a value is replaced only while the record's own members are walked.
    Params params{{"acid", acid}, {"cate", cate}};
    const auto detail = Detail(acid, cate);
    for (const auto& member : detail.at("data").as_object()) {
      const std::string name(member.key());
      // acid is already in params. This test comes before the replacement, so a field named as
      // both key and drop is left out altogether.
      if (name == "acid" || name == drop || name == "delete_time") continue;
      params.emplace_back(name, name == key ? value : Text(member.value()));
    }
    return Api("gradeSkin/edit", params);
  }
};

TEST_P(GradeSkinApi, DetailByCate) {
  const std::string acid = NewActivity();
  struct Case {
    const char* cate;
    const char* key;
    const char* value;
  };
  const Case cases[] = {{"1", "total_color", "#ffee32"},
                        {"2", "rank_color", "#FFE0A9"},
                        {"3", "button_color", "#FF9631"},
                        {"4", "score_color", "#ff3030"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cate);
    auto first = Detail(acid, c.cate);
    ASSERT_EQ(Code(first), 0) << Msg(first);
    EXPECT_EQ(DataText(first, "acid"), acid);
    EXPECT_EQ(DataText(first, c.key), c.value);
    EXPECT_EQ(DataText(Detail(acid, c.cate), "id"), DataText(first, "id"));  // created once
  }
  // cate is matched as text, so "01" is not "1". An unmatched cate is no error: the reply succeeds
  // with null data.
  for (const char* cate : {"5", "", "01"}) {
    SCOPED_TRACE(cate);
    auto other = Detail(acid, cate);
    EXPECT_EQ(Code(other), 0);
    EXPECT_TRUE(other.at("data").is_null());
  }
  EXPECT_EQ(Msg(Api("gradeSkin/detail", {{"cate", "1"}})), "场次id不能为空");
}

TEST_P(GradeSkinApi, EditWritesTheFieldListOfItsCate) {
  const std::string acid = NewActivity();
  const std::string id = DataText(Detail(acid, "1"), "id");
  const std::string before = DataText(Detail(acid, "1"), "update_time");

  // The big-screen page's list needs both stamps; without update_time nothing is written.
  auto refused = EditWith(acid, "1", "total_color", "#000", "update_time");
  EXPECT_EQ(Msg(refused), "update_time不能为空");
  EXPECT_EQ(DataText(Detail(acid, "1"), "total_color"), "#ffee32");

  auto edited = EditWith(acid, "1", "create_time", "12345");
  ASSERT_EQ(Code(edited), 0) << Msg(edited);
  EXPECT_TRUE(edited.at("data").is_null());
  Params full{{"acid", acid}, {"cate", "1"}};
  // Held in a named variable because the loop keeps a reference into it; looping over the call's
  // result directly could leave that reference pointing at a destroyed temporary.
  const auto current = Detail(acid, "1");
  for (const auto& member : current.at("data").as_object())
    if (member.key() != "acid" && member.key() != "delete_time")
      full.emplace_back(std::string(member.key()), Text(member.value()));
  for (auto& [key, value] : full) {
    if (key == "total_color") value = "#123456";
    if (key == "bg_horizontal") value = "upload/bg.png";
    if (key == "update_time") value = "1";
  }
  ASSERT_EQ(Code(Api("gradeSkin/edit", full)), 0);
  auto stored = Detail(acid, "1");
  EXPECT_EQ(DataText(stored, "total_color"), "#123456");
  EXPECT_EQ(DataText(stored, "bg_horizontal"), "upload/bg.png");
  EXPECT_EQ(DataText(stored, "create_time"), "12345");  // as sent
  // Compared as numbers, and equality passes because both stamps can fall within the same tick of
  // the clock.
  EXPECT_GE(std::stoll(DataText(stored, "update_time")), std::stoll(before));  // the edit's time, not "1"

  // An optional background left out is written as empty text.
  auto h5 = EditWith(acid, "3", "tips_color", "#abc", "bg_vertical");
  ASSERT_EQ(Code(h5), 0) << Msg(h5);
  EXPECT_EQ(DataText(Detail(acid, "3"), "tips_color"), "#abc");
  EXPECT_EQ(Msg(EditWith(acid, "4", "rank_size", "1", "rank_size")), "rank_size不能为空");

  // Required in order: acid, cate, id; any other cate writes nothing and succeeds.
  EXPECT_EQ(Msg(Api("gradeSkin/edit", {{"cate", "1"}, {"id", id}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeSkin/edit", {{"acid", acid}, {"id", id}})), "类型不能为空");
  EXPECT_EQ(Msg(Api("gradeSkin/edit", {{"acid", acid}, {"cate", "1"}})), "id不能为空");
  EXPECT_EQ(Code(Api("gradeSkin/edit", {{"acid", acid}, {"cate", "9"}, {"id", id}})), 0);
}

TEST_P(GradeSkinApi, OnlyTheJudgePagesNotifyAndOnlyTheJudges) {
  const std::string acid = NewActivity();
  std::string judge;
  {
    // The seed object lives only inside this block, so it is gone before the screens connect and
    // the edits begin.
    ScoreSeed seed(Server().DataDir() / "grade.db");
    judge = seed.Judge(acid, "j");
  }
  auto big_screen = ScoreScreen::BigScreen(Port(), acid);
  auto terminal = ScoreScreen::Judge(Port(), acid, judge);
  for (const char* cate : {"1", "2", "3", "4"}) {
    SCOPED_TRACE(cate);
    ASSERT_EQ(Code(EditWith(acid, cate, "bg_horizontal", "upload/x.png")), 0);
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    const bool judge_page = cate == std::string("3") || cate == std::string("4");
    // The count is per edit: cate 3 and then cate 4 must each yield exactly one notice.
    EXPECT_EQ(terminal.Drain(), judge_page ? 1 : 0);
    EXPECT_EQ(big_screen.Drain(), 0);
  }
}

GRADE_BOTH_MODES(GradeSkinApi);

}  // namespace
}  // namespace grade::test
