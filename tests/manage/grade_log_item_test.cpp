// Item score endpoints end to end: listing a record's item scores, and correcting them through the
// encrypted object parameter with the record's total recomputed as an exact decimal sum.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <string>
#include <vector>

#include "manage/fixture.hpp"
#include "support/score_screen.hpp"
#include "support/score_seed.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// An encrypted call whose parameter object is given as JSON text, so that members can be objects.
json::object CallJson(unsigned short port, const std::string& route, const std::string& plain) {
  // The object is encrypted as one text and travels in a single params field, sent both in the
  // query string and as the form body.
  const std::string body = Query({{"params", EncryptParams(plain)}});
  auto reply = HttpRequest(port, "POST", "/api/v1/manage/grade/" + route + "?" + body, body,
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
  // This parse throws on a reply that is not JSON, which ends the test as failed.
  auto doc = json::parse(DecryptReply(reply.body));
  return doc.as_object();
}

// Gives every test a fresh activity with one score record: three items at 8 each and a stored
// total of 24.
class GradeLogItemApi : public ManageTest {
 protected:
  void SetUp() override {
    acid_ = NewActivity();
    // Seeds the server's database file directly instead of going through the endpoints.
    ScoreSeed seed(Server().DataDir() / "grade.db");
    round_ = seed.Round(acid_, "r");
    const std::string player = seed.Player(acid_, round_, "1", {"1", "a", "", "", ""});
    judge_ = seed.Judge(acid_, "j");
    for (const char* name : {"台风", "声音", "创意"}) items_.push_back(seed.Item(acid_, name));
    record_ = seed.Score(acid_, round_, player, judge_, "24", {{items_[0], "8"}, {items_[1], "8"}, {items_[2], "8"}});
  }

  // item_score is pasted in unquoted, so it must itself be valid JSON; the two ids are sent as
  // strings. The call is encrypted in both modes, while the reads below follow the mode of the
  // test.
  json::object Correct(const std::string& item_score) {
    return CallJson(Port(), "gradeLogItem/edit",
                    R"({"acid":")" + acid_ + R"(","grade_log_id":")" + record_ + R"(","item_score":)" + item_score +
                        "}");
  }
  // Reads the total stored on the record, not a sum of the items, so the two can be checked
  // separately.
  std::string Total() { return DataText(Api("gradeLog/detail", {{"id", record_}}), "score"); }
  // Item scores in item order.
  std::vector<std::string> ItemScores() {
    auto reply = Api("gradeLogItem/getList", {{"acid", acid_}, {"grade_log_id", record_}});
    std::vector<std::string> scores;
    for (const auto& row : reply.at("data").as_array()) scores.push_back(Text(row.at("score")));
    return scores;
  }

  std::string acid_, round_, judge_, record_;
  // Ids in creation order, which is also the order ItemScores returns, so index 0 is 台风 in both.
  std::vector<std::string> items_;
};

TEST_P(GradeLogItemApi, ListsTheRecordsItemScoresWithTheirItems) {
  auto reply = Api("gradeLogItem/getList", {{"acid", acid_}, {"grade_log_id", record_}});
  ASSERT_EQ(Code(reply), 0) << Msg(reply);
  EXPECT_EQ(reply.at("count").as_int64(), 3);
  const auto& first = reply.at("data").as_array().at(0).as_object();
  EXPECT_EQ(Text(first.at("item_name")), "台风");
  EXPECT_EQ(Text(first.at("max_score")), "10");
  EXPECT_EQ(Text(first.at("min_score")), "0");
  EXPECT_EQ(Text(first.at("item_id")), items_[0]);
  EXPECT_EQ(Text(first.at("score")), "8");
  EXPECT_EQ(Msg(Api("gradeLogItem/getList", {{"grade_log_id", record_}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeLogItem/getList", {{"acid", acid_}})), "打分记录id不能为空");
}

TEST_P(GradeLogItemApi, CorrectionsSumExactlyAndNotifyTheScreens) {
  // Both screens connect before the first correction, so that they are there to receive its
  // notice.
  auto big_screen = ScoreScreen::BigScreen(Port(), acid_);
  auto terminal = ScoreScreen::Judge(Port(), acid_, judge_);
  const std::string &a = items_[0], &b = items_[1], &c = items_[2];
  struct Case {
    const char* name;
    std::string item_score;
    std::vector<std::string> items;
    std::string total;
  };
  // The cases run in order on the same record, each starting from the items the last one left. The
  // total counts only the items sent: the first case sends 8.5 and 9.5 and gets 18, although the
  // third item still holds 8. The third case sends all three, 8.5 + 10 + 0.5 = 19, with 1e1 stored
  // as 10.
  const Case cases[] = {
      {"halves add up to a whole", R"({")" + a + R"(":8.5,")" + b + R"(":9.5})", {"8.5", "9.5", "8"}, "18"},
      {"no binary artefacts", R"({")" + a + R"(":8.1,")" + b + R"(":9.2})", {"8.1", "9.2", "8"}, "17.3"},
      {"numbers as written shortest", R"({")" + a + R"(":8.50,")" + b + R"(":1e1,")" + c + R"(":0.50})",
       {"8.5", "10", "0.5"}, "19"},
      {"numeric texts count their value", R"({")" + a + R"(":"8.5",")" + b + R"(":1,")" + c + R"(":"0.25"})",
       {"8.5", "1", "0.25"}, "9.75"},
      {"an empty object leaves items and zeroes the total", "{}", {"8.5", "1", "0.25"}, "0"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto reply = Correct(k.item_score);
    ASSERT_EQ(Code(reply), 0) << Msg(reply);
    EXPECT_TRUE(reply.at("data").is_null());
    EXPECT_EQ(ItemScores(), k.items);
    EXPECT_EQ(Total(), k.total);
    // Takes one notice per accepted correction from each screen, so anything left for the Drain
    // checks further down is surplus.
    EXPECT_EQ(terminal.NextNotice(), kJudgeNotice);
    EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);
  }

  // Item scores outside the activity's rules are refused, with nothing written and nobody told.
  const struct {
    const char* name;
    std::string item_score;
    const char* msg;
  } refused_cases[] = {
      {"true", R"({")" + a + R"(":true})", "评分项「台风」的分数须为数字"},
      {"letters", R"({")" + a + R"(":"abc"})", "评分项「台风」的分数须为数字"},
      {"null", R"({")" + b + R"(":null})", "评分项「声音」的分数须为数字"},
      {"an object", R"({")" + c + R"(":{"x":1}})", "评分项「创意」的分数须为数字"},
      {"space around", R"({")" + c + R"(":" 3"})", "评分项「创意」的分数须为数字"},
      {"below the item's range", R"({")" + a + R"(":"8",")" + b + R"(":-0.5})", "评分项「声音」的分数超出范围 0–10"},
      {"above it", R"({")" + a + R"(":11})", "评分项「台风」的分数超出范围 0–10"},
      {"too many decimals", R"({")" + a + R"(":"8.125"})", "评分项「台风」的分数最多 2 位小数"},
      {"no such item", R"({")" + a + R"(":"7","999999":2})", "评分项 999999 不属于本活动"},
  };
  for (const auto& k : refused_cases) {
    SCOPED_TRACE(k.name);
    auto reply = Correct(k.item_score);
    EXPECT_EQ(Code(reply), -10);
    EXPECT_EQ(Msg(reply), k.msg);
    // These are the values of the last accepted case. In the case that sends 8 for the first item
    // and -0.5 for the second, the first must stay 8.5: one bad item stops the valid ones too.
    EXPECT_EQ(ItemScores(), (std::vector<std::string>{"8.5", "1", "0.25"}));
    EXPECT_EQ(Total(), "0");
  }
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);

  // A missing field is refused before anything is written, and nobody is told.
  auto refused =
      CallJson(Port(), "gradeLogItem/edit", R"({"acid":")" + acid_ + R"(","item_score":{")" + a + R"(":1}})");
  EXPECT_EQ(Msg(refused), "grade_log_id不能为空");
  // The refused request carried 1 for this item.
  EXPECT_EQ(ItemScores()[0], "8.5");
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);
}

TEST_P(GradeLogItemApi, WithoutTheEncryptedObjectNothingIsWritten) {
  // The object can only travel encrypted: a plain request ends with 500 and an empty body.
  auto reply = HttpGet(Port(), "/api/v1/manage/grade/gradeLogItem/edit?" +
                                   Query({{"acid", acid_}, {"grade_log_id", record_}, {"item_score", "{\"1\":5}"}}));
  EXPECT_EQ(reply.status, 500u);
  EXPECT_EQ(reply.body, "");
  // Still the seeded scores and total, in both modes, since this request is sent plain whatever
  // the mode.
  EXPECT_EQ(ItemScores(), (std::vector<std::string>{"8", "8", "8"}));
  EXPECT_EQ(Total(), "24");
}

GRADE_BOTH_MODES(GradeLogItemApi);

}  // namespace
}  // namespace grade::test
