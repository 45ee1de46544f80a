// The judges' commands against the real server binary under the activity's rules: who may act as a judge
// (the id as written, the judge's activity) and which scores are stored. Whatever is refused leaves no
// record and reaches no big screen.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "live/terminal.hpp"
#include "store/grade_judges.hpp"
#include "support/live_seed.hpp"
#include "support/server_process.hpp"

namespace grade::live::testing {
namespace {

using test::LiveSeed;
using test::ServerProcess;

constexpr std::int64_t kJudgeRefused = -9;
constexpr std::int64_t kScoreRefused = -10;

// An activity with one round, one player, two judges and two items (0–10 each) open for scoring on a big
// screen, and a second activity with a judge of its own.
class ScoreRules : public ::testing::Test {
 protected:
  void SetUp() override {
    acid_ = seed_.Activity("比赛");
    round_ = seed_.Round(acid_, "决赛", "1");
    player_ = seed_.Player(acid_, round_, "1", "甲");
    judge_ = seed_.Judge(acid_, "评委一", "1");
    removed_ = seed_.Judge(acid_, "已删除", "2");
    item1_ = seed_.Item(acid_, "台风", "1");
    item2_ = seed_.Item(acid_, "唱功", "2");
    const auto other = seed_.Activity("另一个比赛");
    stranger_ = seed_.Judge(other, "别的评委", "1");
    ASSERT_TRUE(store::GradeJudges::Del({{"id", removed_}}));

    pc_.Send("GradePc", "ini", {{"acid", acid_}});
    ASSERT_EQ(pc_.Next().at("code"), 0);
    pc_.Send("GradePc", "start", {{"acid", acid_}, {"grade_id", round_}});
    ASSERT_EQ(Data(pc_.Next()).at("pause"), "1");
  }

  json::object Score(const std::string& judge, json::value score) const {
    return {{"acid", acid_}, {"judges_id", judge}, {"score", std::move(score)}};
  }
  // Every live score record of the player, whoever it names.
  std::size_t Records() const {
    auto logs = store::GradeLog::GetList({{"player_id", player_}}, "1", "-1");
    EXPECT_FALSE(logs.error);
    return logs.list.size();
  }

  ServerProcess server_;
  LiveSeed seed_{server_.DataDir() / "grade.db"};
  std::string acid_, round_, player_, judge_, removed_, item1_, item2_, stranger_;
  Terminal pc_{server_.Port()};
};

TEST_F(ScoreRules, OnlyAJudgeOfTheLiveActivityWrittenAsItsIdActs) {
  Terminal j(server_.Port());
  struct Case {
    std::string judges_id;
    const char* msg;
  };
  const Case cases[] = {
      {"0" + judge_, "评委id无效"},
      {"+" + judge_, "评委id无效"},
      {judge_ + " ", "评委id无效"},
      {" " + judge_, "评委id无效"},
      {judge_ + ".0", "评委id无效"},
      {judge_ + "e0", "评委id无效"},
      {"-" + judge_, "评委id无效"},
      {"", "评委id无效"},
      {"99999999999999999999", "评委id无效"},
      {removed_, "评委不存在或已被删除"},
      {"987654", "评委不存在或已被删除"},
      {stranger_, "评委不属于当前活动"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("judges_id \"" + c.judges_id + "\"");
    j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", c.judges_id}});
    EXPECT_EQ(j.NextText(), Reply(kJudgeRefused, c.msg, "GradeH5", "ini"));
    j.Send("GradeH5", "score", Score(c.judges_id, "90"));
    EXPECT_EQ(j.NextText(), Reply(kJudgeRefused, c.msg, "GradeH5", "score"));
  }
  EXPECT_EQ(Records(), 0u);
  EXPECT_TRUE(pc_.Quiet(200ms));

  // The judge's own id signs in and scores, once: one record.
  j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge_}});
  EXPECT_EQ(j.Next().at("code"), 0);
  j.Send("GradeH5", "score", Score(judge_, "9"));
  EXPECT_EQ(j.Next().at("code"), 0);
  EXPECT_EQ(pc_.Next().at("code"), 0);
  EXPECT_EQ(Records(), 1u);
}

TEST_F(ScoreRules, ScoresOutsideTheActivitysRulesAreRefusedAndNothingIsStored) {
  Terminal j(server_.Port());
  using Settings = std::vector<std::pair<const char*, const char*>>;
  // One total between 80 and 100 with one decimal; by items (0–10 each, total 0–20) with two.
  const Settings total_only{{"mode", "0"}, {"min_score", "80.00"}, {"max_score", "100.00"}, {"round_num", "1"}};
  const Settings by_items{{"mode", "1"}, {"round_num", "2"}, {"on_auto_score", "0"}};
  const Settings auto_total{{"mode", "1"}, {"round_num", "2"}, {"on_auto_score", "1"}};
  struct Case {
    const char* name;
    const Settings* settings;
    json::value score;
    json::value items;  // null: no itemScore
    const char* msg;
  };
  const std::string a = item1_, b = item2_;
  const Case cases[] = {
      {"letters", &total_only, "abc", nullptr, "分数须为数字"},
      {"NaN", &total_only, "NaN", nullptr, "分数须为数字"},
      {"Infinity", &total_only, "Infinity", nullptr, "分数须为数字"},
      {"an exponent", &total_only, "1e308", nullptr, "分数须为数字"},
      {"a huge JSON number", &total_only, 1e308, nullptr, "分数超出范围 80–100"},
      {"space around", &total_only, " 90", nullptr, "分数须为数字"},
      {"a plus sign", &total_only, "+90", nullptr, "分数须为数字"},
      {"an object", &total_only, json::object{{"x", 1}}, nullptr, "分数须为数字"},
      {"above the range", &total_only, "1000", nullptr, "分数超出范围 80–100"},
      {"just above", &total_only, "100.1", nullptr, "分数超出范围 80–100"},
      {"below", &total_only, "79.9", nullptr, "分数超出范围 80–100"},
      {"negative", &total_only, "-3", nullptr, "分数超出范围 80–100"},
      {"too many decimals", &total_only, "85.55", nullptr, "分数最多 1 位小数"},
      {"items' range is the total's", &by_items, "21", json::object{{a, "10"}, {b, "10"}}, "分数超出范围 0–20"},
      {"an item above its range", &by_items, "15", json::object{{a, "11"}, {b, "4"}}, "评分项「台风」的分数超出范围 0–10"},
      {"an item below its range", &by_items, "5", json::object{{a, "5"}, {b, -0.5}}, "评分项「唱功」的分数超出范围 0–10"},
      {"an item not a number", &by_items, "5", json::object{{a, "abc"}}, "评分项「台风」的分数须为数字"},
      {"an item with too many decimals", &by_items, "5", json::object{{a, "4.125"}}, "评分项「台风」的分数最多 2 位小数"},
      {"an item of no such item", &by_items, "5", json::object{{"99999", "5"}}, "评分项 99999 不属于本活动"},
      {"a total that is not the items' sum", &auto_total, "15", json::object{{a, "4.5"}, {b, "5.5"}},
       "总分须等于各评分项之和 10"},
      {"a sum a cent off", &auto_total, "17.31", json::object{{a, "8.1"}, {b, "9.2"}}, "总分须等于各评分项之和 17.3"},
  };
  // The case's settings, then its score from the judge.
  auto send = [&](const Case& c) {
    for (auto [column, value] : *c.settings) seed_.Setting(acid_, column, value);
    auto members = Score(judge_, c.score);
    if (!c.items.is_null()) members["itemScore"] = c.items;
    j.Send("GradeH5", "score", members);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    send(c);
    EXPECT_EQ(j.NextText(), Reply(kScoreRefused, c.msg, "GradeH5", "score"));
  }
  EXPECT_EQ(Records(), 0u);
  EXPECT_TRUE(pc_.Quiet(200ms));

  // What the rules allow is stored: the exact sum, trailing zeros, an empty score, items cleared by a text.
  j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge_}});
  ASSERT_EQ(j.Next().at("code"), 0);
  const Case stored[] = {
      {"the exact sum", &auto_total, "17.3", json::object{{a, "8.1"}, {b, "9.2"}}, "17.3"},
      {"trailing zeros are no decimals", &total_only, "85.50", nullptr, "85.5"},
      {"the range's ends", &total_only, 100, nullptr, "100"},
      {"no score", &total_only, "", nullptr, ""},
      {"items not an object clear them", &by_items, "12", "none", "12"},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.name);
    send(c);
    EXPECT_EQ(j.Next().at("code"), 0);
    EXPECT_EQ(pc_.Next().at("code"), 0);
    auto logs = seed_.Logs(player_, judge_);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].score, c.msg);
  }
  EXPECT_TRUE(seed_.Items(std::to_string(seed_.Logs(player_, judge_)[0].id)).empty());
}

// What the checks read is kept between scores; every change made elsewhere (here by another process, on
// the same file) reaches the next score: the range, an item's range, the judge's activity, its deletion.
TEST_F(ScoreRules, ChangesMadeElsewhereReachTheNextScore) {
  Terminal j(server_.Port());
  for (auto [column, value] : {std::pair{"mode", "0"}, {"min_score", "0"}, {"max_score", "100"}, {"round_num", "0"}})
    seed_.Setting(acid_, column, value);
  j.Send("GradeH5", "ini", {{"acid", acid_}, {"judges_id", judge_}});
  ASSERT_EQ(j.Next().at("code"), 0);
  j.Send("GradeH5", "score", Score(judge_, "90"));
  EXPECT_EQ(j.Next().at("code"), 0);
  EXPECT_EQ(pc_.Next().at("code"), 0);

  struct Case {
    const char* name;
    std::string change;
    json::object score;
    std::int64_t code;
    const char* msg;
  };
  json::object by_items = Score(judge_, "4");
  by_items["itemScore"] = json::object{{item1_, "4"}};
  const Case cases[] = {
      {"the range", "UPDATE kt_ev_grade_setting SET max_score = '50' WHERE acid = '" + acid_ + "'", Score(judge_, "60"),
       kScoreRefused, "分数超出范围 0–50"},
      {"an item's range",
       "UPDATE kt_ev_grade_setting SET mode = '1' WHERE acid = '" + acid_ + "'; "
       "UPDATE kt_ev_grade_item SET max_score = '3' WHERE id = " + item1_,
       by_items, kScoreRefused, "评分项「台风」的分数超出范围 0–3"},
      {"the judge's activity", "UPDATE kt_ev_grade_judges SET acid = '0' WHERE id = " + judge_, Score(judge_, "2"),
       kJudgeRefused, "评委不属于当前活动"},
      {"the judge deleted", "UPDATE kt_ev_grade_judges SET delete_time = 1 WHERE id = " + judge_, Score(judge_, "2"),
       kJudgeRefused, "评委不存在或已被删除"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    seed_.Exec(c.change);
    j.Send("GradeH5", "score", c.score);
    EXPECT_EQ(j.NextText(), Reply(c.code, c.msg, "GradeH5", "score"));
  }
  EXPECT_EQ(Records(), 1u);
  EXPECT_TRUE(pc_.Quiet(200ms));
}

}  // namespace
}  // namespace grade::live::testing
