// Score record endpoints end to end: listing filters, corrections with their refresh notices, deletion,
// clearing, the ranking and both spreadsheet exports.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "host/xlsx_reader.hpp"
#include "manage/fixture.hpp"
#include "support/score_screen.hpp"
#include "store/audience.hpp"
#include "store/grade_setting.hpp"
#include "support/score_seed.hpp"

namespace grade::test {
namespace {

namespace json = boost::json;

// The "id" of every row of a list reply, in order.
std::vector<std::string> Ids(const json::object& reply) {
  std::vector<std::string> ids;
  // The at calls throw when data or id is missing, so an error reply ends the test here instead of
  // passing for an empty list. Callers check the reply's code first where they want a readable
  // failure.
  for (const auto& row : reply.at("data").as_array()) ids.push_back(Text(row.as_object().at("id")));
  return ids;
}

// Each test seeds its own fresh activity through a ScoreSeed, then drives the endpoints and
// compares replies or workbooks with what the seed wrote. Since every list and count is narrowed
// to that activity, tests do not depend on each other's rows.
class GradeLogApi : public ManageTest {
 protected:
  // Opens the database file in the server's own data directory, so seeded rows are what the
  // endpoints read. Tests keep the seed in an inner block, which destroys it before the first
  // management request goes out.
  ScoreSeed Seed() const { return ScoreSeed(Server().DataDir() / "grade.db"); }

  // A downloaded workbook's first sheet; fails the test when the reply is not one.
  static std::vector<std::vector<std::string>> Sheet(const HttpReply& reply, const std::string& file_name) {
    // Only EXPECT is possible in this helper, because the ASSERT macros return without a value.
    // The body is cut to 300 characters so that a failed download does not flood the log with
    // workbook bytes.
    EXPECT_EQ(reply.status, 200u) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.Header("content-disposition"), "attachment; filename=\"" + file_name + "\"");
    EXPECT_EQ(reply.Header("content-type"), "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    auto sheets = ReadXlsx(reply.body);
    if (!sheets) {
      ADD_FAILURE() << sheets.error();
      // The caller gets no rows after a failed read, so it must assert the row count before
      // indexing, as the tests below do.
      return {};
    }
    // The exports read through this helper name their sheet Sheet1. The full result workbook uses
    // another sheet name and is therefore read directly with ReadXlsx.
    EXPECT_EQ(sheets->at(0).name, "Sheet1");
    return sheets->at(0).rows;
  }
  // Returns the raw reply, since a workbook needs its headers and bytes, while Api hands back
  // parsed JSON.
  HttpReply Download(const std::string& route, const Params& params) const {
    return Manage(Port(), route, params);
  }
};

TEST_P(GradeLogApi, ListingFiltersPagesAndKeyword) {
  const std::string acid = NewActivity();
  std::string r1, r2, p1, p2, p3, j1, j2, l1, l2, l3, l4;
  {
    auto seed = Seed();
    r1 = seed.Round(acid, "初赛");
    r2 = seed.Round(acid, "决赛", "2");
    // The five strings become column_1 to column_5 of the list rows. The keyword cases rely on
    // them: 张 occurs only in p1's second column and C only in p3's fifth.
    p1 = seed.Player(acid, r1, "1", {"1001", "张三", "一班", "甲", "A"});
    p2 = seed.Player(acid, r1, "2", {"1002", "李四", "二班", "乙", "B"});
    p3 = seed.Player(acid, r2, "1", {"2001", "王五", "三班", "丙", "C"});
    j1 = seed.Judge(acid, "评委甲");
    j2 = seed.Judge(acid, "评委乙", "2");
    // Insertion order matters: l1 is the oldest record and l4 the newest, and the expected lists
    // below are written newest first.
    l1 = seed.Score(acid, r1, p1, j1, "85.5");
    l2 = seed.Score(acid, r1, p1, j2, "90");
    l3 = seed.Score(acid, r1, p2, j1, "70.125");
    l4 = seed.Score(acid, r2, p3, j1, "60");
    // Turns l3 into an audience record, the only one here, so that both type words can be checked
    // further down.
    seed.MarkViewer(l3);
  }
  struct Case {
    const char* name;
    Params params;
    // The ids are compared in order, while count is the number of matches before paging. The
    // second page of three holds one id, yet its count is 4.
    std::vector<std::string> ids;
    std::int64_t count;
  };
  const Case cases[] = {
      {"whole activity, newest first", {}, {l4, l3, l2, l1}, 4},
      {"one round", {{"grade_id", r1}}, {l3, l2, l1}, 3},
      {"one player", {{"player_id", p1}}, {l2, l1}, 2},
      {"one judge", {{"judges_id", j1}}, {l4, l3, l1}, 3},
      {"round and judge", {{"grade_id", r1}, {"judges_id", j1}}, {l3, l1}, 2},
      {"keyword in any column", {{"keyword", "张"}}, {l2, l1}, 2},
      {"keyword in the fifth column", {{"keyword", "C"}}, {l4}, 1},
      {"the export's limit ignores the keyword", {{"keyword", "张"}, {"limit", "10000"}}, {l4, l3, l2, l1}, 4},
      {"second page", {{"page", "2"}, {"limit", "3"}}, {l1}, 4},
      {"empty filters count as none", {{"grade_id", ""}, {"player_id", ""}, {"judges_id", ""}, {"keyword", ""}},
       {l4, l3, l2, l1}, 4},
      {"no limit lists nothing but still counts", {{"limit", ""}}, {}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The page always sends a page and a limit; a limit that is no number lists nothing.
    Params params{{"acid", acid}, {"page", "1"}, {"limit", "10"}};
    // A case's parameter replaces the default of the same key instead of being sent twice. For the
    // second page, page 1 and limit 10 become page 2 and limit 3, which skips l4, l3 and l2 and
    // leaves l1.
    for (const auto& [key, value] : c.params) {
      auto same = std::find_if(params.begin(), params.end(), [&](const auto& p) { return p.first == key; });
      if (same != params.end()) same->second = value;
      else params.emplace_back(key, value);
    }
    auto reply = Api("gradeLog/getList", params);
    ASSERT_EQ(Code(reply), 0) << Msg(reply);
    EXPECT_EQ(Ids(reply), c.ids);
    EXPECT_EQ(reply.at("count").as_int64(), c.count);
  }

  // A row: judge's name, type word, round name, formatted score and the player's columns, in this order.
  auto reply = Api("gradeLog/getList", {{"acid", acid}, {"grade_id", r1}, {"page", "1"}, {"limit", "10"}});
  // Round r1 lists l3, l2, l1, so row 0 is the audience record and row 2, read below, is the
  // judge's 85.5.
  const auto& viewer = reply.at("data").as_array().at(0).as_object();
  std::vector<std::string> keys;
  // Boost.JSON objects iterate in the order their members were parsed, so this compares the column
  // order of the reply and not just the set of keys.
  for (const auto& member : viewer) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "judges", "judges_type", "name", "score", "create_time", "column_1",
                                            "column_2", "column_3", "column_4", "column_5"}));
  EXPECT_EQ(Text(viewer.at("judges")), "评委甲");
  EXPECT_EQ(Text(viewer.at("judges_type")), "观众");
  EXPECT_EQ(Text(viewer.at("name")), "初赛");
  // 70.125 is exact in binary, so it is a true tie between 70.12 and 70.13, and the even last
  // digit wins.
  EXPECT_EQ(Text(viewer.at("score")), "70.12");  // two decimals by default, ties to even
  EXPECT_EQ(Text(viewer.at("column_2")), "李四");
  const auto& judged = reply.at("data").as_array().at(2).as_object();
  EXPECT_EQ(Text(judged.at("judges_type")), "评委");
  // Two decimals are an upper limit: 85.5 is not padded to 85.50.
  EXPECT_EQ(Text(judged.at("score")), "85.5");

  // A round id alone is not enough, the activity is required even though the round would identify
  // the records.
  EXPECT_EQ(Msg(Api("gradeLog/getList", {{"grade_id", r1}})), "活动id不能为空");
}

TEST_P(GradeLogApi, CorrectionsDeletionAndClearingNotifyTheScreens) {
  const std::string acid = NewActivity();
  std::string round, player, other, judge, item, record, other_record;
  {
    auto seed = Seed();
    round = seed.Round(acid, "r");
    player = seed.Player(acid, round, "1", {"1", "a", "", "", ""});
    other = seed.Player(acid, round, "2", {"2", "b", "", "", ""});
    judge = seed.Judge(acid, "j");
    item = seed.Item(acid, "台风");
    // Each record carries one item score. These rows outlive their record, which the item checks
    // after deletion and clearing depend on.
    record = seed.Score(acid, round, player, judge, "80", {{item, "8"}});
    other_record = seed.Score(acid, round, other, judge, "70", {{item, "7"}});
  }
  // Both screens connect before the first change, so that no notice can be missed. The terminal
  // belongs to the judge who gave both scores.
  auto big_screen = ScoreScreen::BigScreen(Port(), acid);
  auto terminal = ScoreScreen::Judge(Port(), acid, judge);
  // Takes one notice from each screen, so it must be called once after every change that notifies.
  // A notice left unread would be taken for the next change's or show up in a later Drain.
  auto expect_notices = [&] {
    EXPECT_EQ(terminal.NextNotice(), kJudgeNotice);
    EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);
  };

  auto detail = Api("gradeLog/detail", {{"id", record}});
  EXPECT_EQ(DataText(detail, "score"), "80");
  EXPECT_EQ(DataText(detail, "judges_id"), judge);
  EXPECT_EQ(Msg(Api("gradeLog/detail", {})), "场次id不能为空");

  // Refused corrections write nothing and tell nobody.
  EXPECT_EQ(Msg(Api("gradeLog/edit", {{"id", record}, {"score", "1"}})), "活动id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/edit", {{"acid", acid}, {"score", "1"}})), "id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/clear", {{"acid", acid}})), "场次id不能为空");
  // Zero waiting notices proves that the refusals were silent, and it also means the next notice
  // read can only come from the edit below.
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);

  auto edited = Api("gradeLog/edit", {{"acid", acid}, {"id", record}, {"score", "7.50"}});
  EXPECT_EQ(Code(edited), 0) << Msg(edited);
  EXPECT_TRUE(edited.at("data").is_null());
  expect_notices();
  // The stored score reads back as 7.5, without the trailing zero that was sent.
  EXPECT_EQ(DataText(Api("gradeLog/detail", {{"id", record}}), "score"), "7.5");

  EXPECT_EQ(Code(Api("gradeLog/del", {{"acid", acid}, {"id", record}})), 0);
  expect_notices();
  EXPECT_EQ(Ids(Api("gradeLog/getList", {{"acid", acid}, {"page", "1"}, {"limit", "10"}})),
            std::vector<std::string>{other_record});
  // The deleted record's item scores stay.
  auto items = Api("gradeLogItem/getList", {{"acid", acid}, {"grade_log_id", record}});
  EXPECT_EQ(items.at("count").as_int64(), 1);

  // Clearing removes every record of the round and unlocks adding items, while deleting an item stays
  // refused: its item scores remain.
  EXPECT_EQ(Msg(Api("gradeItem/edit", {{"acid", acid}, {"name", "新"}, {"sort", "2"}, {"max_score", "10"},
                                       {"min_score", "0"}})),
            "已经产生数据无法修改");
  EXPECT_EQ(Code(Api("gradeLog/clear", {{"acid", acid}, {"grade_id", round}})), 0);
  expect_notices();
  auto listed = Api("gradeLog/getList", {{"acid", acid}, {"grade_id", round}, {"page", "1"}, {"limit", "10"}});
  EXPECT_EQ(listed.at("data").as_array().size(), 0u);
  EXPECT_EQ(listed.at("count").as_int64(), 0);
  // The item score of a cleared record is still found under the record's old id, just as after a
  // single deletion.
  EXPECT_EQ(Api("gradeLogItem/getList", {{"acid", acid}, {"grade_log_id", other_record}}).at("count").as_int64(), 1);
  auto added = Api("gradeItem/edit",
                   {{"acid", acid}, {"name", "新"}, {"sort", "2"}, {"max_score", "10"}, {"min_score", "0"}});
  EXPECT_EQ(Code(added), 0) << Msg(added);
  EXPECT_EQ(Msg(Api("gradeItem/del", {{"acid", acid}, {"id", item}})), "已经产生数据无法修改");

  // Deleting with no id matches nothing, yet the screens still reload.
  EXPECT_EQ(Code(Api("gradeLog/del", {{"acid", acid}})), 0);
  expect_notices();
  // Four requests notified: the edit, the deletion, the clearing and the deletion without an id.
  // Adding the item in between sent nothing, otherwise one notice would still be waiting here.
  EXPECT_EQ(terminal.Drain(), 0);
  EXPECT_EQ(big_screen.Drain(), 0);
}

TEST_P(GradeLogApi, CorrectionsKeepTheActivitysRules) {
  const std::string acid = NewActivity();
  std::string record, item_a, item_b;
  {
    auto seed = Seed();
    const auto round = seed.Round(acid, "r");
    const auto player = seed.Player(acid, round, "1", {"1", "a", "", "", ""});
    const auto judge = seed.Judge(acid, "j");
    item_a = seed.Item(acid, "台风");
    item_b = seed.Item(acid, "唱功");
    // The total equals the items' sum, 7 + 8 = 15. The automatic total case and the accepted
    // correction after the loop both rest on this number.
    record = seed.Score(acid, round, player, judge, "15", {{item_a, "7"}, {item_b, "8"}});
  }
  // The first read creates the settings row. Without it the UPDATE below would match no row and
  // the cases would not run under their own settings.
  ASSERT_EQ(Code(Api("gradeSetting/detail", {{"acid", acid}})), 0);
  // Writes the table directly because the settings endpoint sends the screens a refresh notice,
  // which would break the silence checked after the loop.
  auto set = [&](const std::string& assignments) {
    Sql("UPDATE kt_ev_grade_setting SET " + assignments + " WHERE acid = '" + acid + "'");
  };
  auto big_screen = ScoreScreen::BigScreen(Port(), acid);
  struct Case {
    const char* name;
    // Settings are not reset between cases, so each case builds on those before it. The first sets
    // the range 0 to 100 that the second expects, and the last leaves mode 1, automatic totals and
    // two decimals for the edits after the loop. Reordering the cases can change their results.
    const char* settings;
    const char* score;
    const char* msg;
  };
  // By items (two of 0–10) the total's range is 0–20; one total is checked against the settings' range.
  const Case cases[] = {
      {"negative", "mode = '0', min_score = '0', max_score = '100'", "-3", "分数超出范围 0–100"},
      {"above the range", "mode = '0'", "150", "分数超出范围 0–100"},
      {"letters", "mode = '0'", "abc", "分数须为数字"},
      {"NaN", "mode = '0'", "NaN", "分数须为数字"},
      {"an exponent", "mode = '0'", "1e308", "分数须为数字"},
      {"too many decimals", "mode = '0', round_num = '2'", "7.555", "分数最多 2 位小数"},
      {"no decimals shown", "mode = '0', round_num = '0'", "7.5", "分数须为整数"},
      {"the items' range", "mode = '1', round_num = '2'", "21", "分数超出范围 0–20"},
      {"not the items' sum under automatic totals", "mode = '1', on_auto_score = '1'", "16",
       "总分须等于各评分项之和 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set(c.settings);
    auto refused = Api("gradeLog/edit", {{"acid", acid}, {"id", record}, {"score", c.score}});
    EXPECT_EQ(Code(refused), -10);
    EXPECT_EQ(Msg(refused), c.msg);
    // The seeded total must survive every refusal, which also keeps the starting point the same
    // for the next case.
    EXPECT_EQ(DataText(Api("gradeLog/detail", {{"id", record}}), "score"), "15");
  }
  EXPECT_EQ(big_screen.Drain(), 0);

  // The sum itself, and no score at all, are corrections; a record that does not exist changes nothing.
  for (const char* score : {"15.00", ""}) {
    // 15.00 passes under the last case's settings: it has two decimals and equals the item sum of
    // 15. Empty text clears the score and is not held to that sum.
    auto edited = Api("gradeLog/edit", {{"acid", acid}, {"id", record}, {"score", score}});
    EXPECT_EQ(Code(edited), 0) << Msg(edited);
    EXPECT_EQ(big_screen.NextNotice(), kBigScreenNotice);
  }
  EXPECT_EQ(DataText(Api("gradeLog/detail", {{"id", record}}), "score"), "");
  // The same -3 was refused for the existing record, so the value is not judged when the id
  // matches no record.
  EXPECT_EQ(Code(Api("gradeLog/edit", {{"acid", acid}, {"id", "987654"}, {"score", "-3"}})), 0);
}

TEST_P(GradeLogApi, RankingAndItsExport) {
  const std::string acid = NewActivity();
  std::string round;
  std::vector<std::string> players;
  {
    auto seed = Seed();
    round = seed.Round(acid, "复赛");
    // Only two of the five columns have a caption. The header row drops the empty ones while the
    // data rows keep all five values, so a header of 7 cells stands above rows of 10.
    seed.Captions(acid, round, {"选手编号", "选手姓名", "", "", ""});
    for (int i = 1; i <= 4; ++i) {
      const std::string n = std::to_string(i);
      players.push_back(seed.Player(acid, round, n, {"No" + n, "P" + n, "c" + n, "d" + n, "e" + n}, "upload/" + n));
    }
    std::vector<std::string> judges;
    for (int j = 1; j <= 3; ++j) judges.push_back(seed.Judge(acid, std::string("J").append(std::to_string(j))));
    // Trimmed means (the middle one of three): player 3 90, player 1 85.67, player 2 80; player 4 is
    // unscored and comes last with 0.
    const char* scores[3][3] = {{"80", "85.666", "90"}, {"70", "80", "95"}, {"100", "90", "80"}};
    for (int p = 0; p < 3; ++p)
      for (int j = 0; j < 3; ++j) seed.Score(acid, round, players[p], judges[j], scores[p][j]);
  }
  auto rank = Api("gradeLog/rank", {{"acid", acid}, {"grade_id", round}});
  ASSERT_EQ(Code(rank), 0) << Msg(rank);
  std::vector<std::string> order, totals;
  for (const auto& row : rank.at("data").as_array()) {
    order.push_back(Text(row.at("player_id")));
    totals.push_back(Text(row.at("total")));
  }
  EXPECT_EQ(order, (std::vector<std::string>{players[2], players[0], players[1], players[3]}));
  EXPECT_EQ(totals, (std::vector<std::string>{"90", "85.67", "80", "0"}));
  EXPECT_EQ(Msg(Api("gradeLog/rank", {{"acid", acid}})), "场次id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/rank", {{"grade_id", round}})), "活动id不能为空");

  auto rows = Sheet(Download("gradeLog/exportRank", {{"grade_id", round}, {"acid", acid}}), "选手排名.xlsx");
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"场次名称", "选手Id", "选手照片", "选手成绩", "选手排名", "选手编号",
                                               "选手姓名"}));
  for (std::size_t k = 1; k < rows.size(); ++k) {
    SCOPED_TRACE(k);
    const auto& row = rows[k];
    ASSERT_EQ(row.size(), 10u);
    EXPECT_EQ(row[0], "复赛");
    EXPECT_EQ(row[1], order[k - 1]);
    EXPECT_EQ(row[3], totals[k - 1]);
    // The rank equals the row number only because no two totals are equal here. Shared ranks are
    // covered by the next test.
    EXPECT_EQ(row[4], std::to_string(k));
  }
  EXPECT_EQ(rows[1][2], "upload/3");
  EXPECT_EQ((std::vector<std::string>(rows[1].begin() + 5, rows[1].end())),
            (std::vector<std::string>{"No3", "P3", "c3", "d3", "e3"}));

  // The exports name the raw parameter in their message, unlike the ranking route above, which
  // answers 场次id不能为空 for the same omission.
  EXPECT_EQ(Msg(Api("gradeLog/exportRank", {{"acid", acid}})), "grade_id不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/exportRank", {{"grade_id", round}})), "acid不能为空");
}

// One show (trimmed mean, 2 decimals, the audience at 40%, a tie, a player with too few scores, one nobody
// scored) read from the ranking route and both ranking workbooks: the same order, totals, ranks and states.
TEST_P(GradeLogApi, OneResultInTheRankingAndBothWorkbooks) {
  const std::string acid = NewActivity();
  std::string round;
  std::vector<std::string> players;
  {
    auto seed = Seed();
    round = seed.Round(acid, "决赛");
    seed.Captions(acid, round, {"姓名", "", "", "", ""});
    const char* names[] = {"甲", "乙", "丙", "丁", "戊", "己"};
    for (int i = 0; i < 6; ++i) players.push_back(seed.Player(acid, round, std::to_string(i + 1), {names[i], "", "", "", ""}));
    std::vector<std::string> judges;
    for (int j = 1; j <= 3; ++j) judges.push_back(seed.Judge(acid, "J" + std::to_string(j)));
    // Reading the settings creates the row when there is none, so the edit that follows has a row
    // to change.
    ASSERT_TRUE(store::GradeSetting::Detail(acid));
    // The range also scales the votes: an average from 1 to 10 is mapped onto 80 to 100. 戊's
    // average of 5.5 gives 80 + 4.5 / 9 * 20 = 90, and 己's 7.75 gives 95.
    ASSERT_TRUE(store::GradeSetting::Edit({{"acid", acid}}, {{"score_rule", "0"}, {"round_num", "2"}, {"min_score", "80"},
                                                              {"max_score", "100"}, {"judges_rate", "60"},
                                                              {"viewer_rate", "40"}}));
    ASSERT_TRUE(store::Audience::SetSetting(acid, true, std::nullopt));
    // Listed in player order, as are the votes below. 丙's two scores leave nothing once the lowest
    // and highest are dropped, so one more is needed, and 丁 has neither scores nor votes.
    const std::vector<std::vector<const char*>> scores = {
        {"80", "90", "100"}, {"95", "95", "95"}, {"85", "90"}, {}, {"90", "92", "94"}, {"85", "85", "85"}};
    const std::vector<std::vector<std::int64_t>> votes = {{10, 10}, {1}, {10}, {}, {4, 7}, {7, 8, 8, 8}};
    std::vector<store::Vote> cast;
    for (std::size_t p = 0; p < players.size(); ++p) {
      for (std::size_t j = 0; j < scores[p].size(); ++j) seed.Score(acid, round, players[p], judges[j], scores[p][j]);
      for (std::size_t v = 0; v < votes[p].size(); ++v)
        cast.push_back({acid, round, players[p], "d" + std::to_string(p) + "-" + std::to_string(v), "10.0.0.9", votes[p][v]});
    }
    // Every single vote must be stored, since the expected vote counts and averages are worked out
    // from all of them.
    for (const auto& done : store::Audience::StoreVotes(cast)) ASSERT_TRUE(done);
  }
  // One expected row serves all three readers. The ranking route is checked only for whether
  // state_text is empty, while the full workbook must show the text itself.
  struct Row {
    std::string player, total, judges, audience, votes, place, state_text;
    bool tied;
  };
  // 甲 94, 戊 91.2, 乙 and 己 89 (tied), 丙 with two scores of three, 丁 nobody scored.
  const std::vector<Row> want = {
      {players[0], "94", "90", "100", "2", "1", "", false},
      {players[4], "91.2", "92", "90", "2", "2", "", false},
      {players[1], "89", "95", "80", "1", "3", "", true},
      {players[5], "89", "85", "95", "4", "3", "", true},
      {players[2], "40", "0", "100", "1", "5", "还需 1 个评分", false},
      {players[3], "0", "0", "0", "0", "6", "未评分", false},
  };

  auto rank = Api("gradeLog/rank", {{"acid", acid}, {"grade_id", round}});
  ASSERT_EQ(Code(rank), 0) << Msg(rank);
  const auto& rows = rank.at("data").as_array();
  ASSERT_EQ(rows.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("ranking row " + std::to_string(i + 1));
    const auto& row = rows[i].as_object();
    EXPECT_EQ(Text(row.at("player_id")), want[i].player);
    EXPECT_EQ(Text(row.at("total")), want[i].total);
    EXPECT_EQ(Text(row.at("judges_total")), want[i].judges);
    EXPECT_EQ(Text(row.at("audience_total")), want[i].audience);
    EXPECT_EQ(Text(row.at("place")), want[i].place);
    EXPECT_EQ(row.at("tied").as_bool(), want[i].tied);
    // Row 4 is 丙, who lacks one score. The only other row with a state text is 丁, whom nobody
    // scored.
    EXPECT_EQ(Text(row.at("state")), want[i].state_text.empty() ? "scored" : i == 4 ? "needs" : "unscored");
  }

  // 选手排名.xlsx: its columns as always, the rank shared, the two parts appended.
  auto ranked = Sheet(Download("gradeLog/exportRank", {{"grade_id", round}, {"acid", acid}}), "选手排名.xlsx");
  ASSERT_EQ(ranked.size(), want.size() + 1);
  // With two captions appended, the blank ones keep their cells. Dropping them would move 评委成绩 and
  // 观众成绩 away from their values in cells 10 and 11.
  EXPECT_EQ(ranked[0], (std::vector<std::string>{"场次名称", "选手Id", "选手照片", "选手成绩", "选手排名", "姓名", "", "",
                                                 "", "", "评委成绩", "观众成绩"}));
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("选手排名 row " + std::to_string(i + 1));
    const auto& row = ranked[i + 1];
    ASSERT_EQ(row.size(), 12u);
    EXPECT_EQ(row[1], want[i].player);
    EXPECT_EQ(row[3], want[i].total);
    EXPECT_EQ(row[4], want[i].place);
    EXPECT_EQ(row[10], want[i].judges);
    EXPECT_EQ(row[11], want[i].audience);
  }

  // 完整成绩表.xlsx: the same parts, ranks with 并列, a player without a result says why.
  auto full = Download("gradeLog/exportFull", {{"grade_id", round}, {"acid", acid}});
  ASSERT_EQ(full.status, 200u);
  auto sheets = ReadXlsx(full.body);
  ASSERT_TRUE(sheets) << sheets.error();
  const auto& results = sheets->at(0);
  EXPECT_EQ(results.name, "成绩表");
  // The sheet may hold more rows below the players, so only a minimum is asserted, and just the
  // header and the player rows are compared.
  ASSERT_GE(results.rows.size(), want.size() + 1);
  EXPECT_EQ((std::vector<std::string>(results.rows[0].begin(), results.rows[0].begin() + 9)),
            (std::vector<std::string>{"名次", "并列", "姓名", "评委成绩", "观众成绩", "观众票数", "观众平均分", "最终得分",
                                      "评分数"}));
  // The number of judges' scores in ranking order, not player order: 丙 with 2 and 丁 with 0 come
  // last.
  const char* counts[] = {"3", "3", "3", "3", "2", "0"};
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE("完整成绩表 row " + std::to_string(i + 1));
    // Works on a copy cut or padded to nine cells, so that a row ending early can still be indexed
    // and columns further right are ignored.
    auto row = results.rows[i + 1];
    row.resize(9);
    const bool scored = want[i].state_text.empty();
    // Votes and judges' result are independent. 丙 has a vote but no result, so the audience cell
    // shows 100 while the judges' cell is blank and the final cell holds the state text.
    const bool voted = want[i].votes != "0";
    EXPECT_EQ(row[0], want[i].place);
    EXPECT_EQ(row[1], want[i].tied ? "并列" : "");
    EXPECT_EQ(row[3], scored ? want[i].judges : "");
    EXPECT_EQ(row[4], voted ? want[i].audience : "");
    EXPECT_EQ(row[5], want[i].votes);
    EXPECT_EQ(row[7], scored ? want[i].total : want[i].state_text);
    EXPECT_EQ(row[8], counts[i]);
  }
  EXPECT_EQ(results.rows[2][6], "5.5");  // 戊's votes 4 and 7
}

// Deductions: added with a reason, taken off after the rule, shown in their own column of the ranking rows
// and of 完整成绩表.xlsx, each change a row of the audit trail; once withdrawn, the round answers as before.
TEST_P(GradeLogApi, PenaltiesComeOffAfterTheRuleAndAreAudited) {
  const std::string acid = NewActivity();
  std::string round;
  std::vector<std::string> players;
  std::string elsewhere;
  {
    auto seed = Seed();
    round = seed.Round(acid, "决赛");
    const std::string other_round = seed.Round(acid, "初赛", "2");
    seed.Captions(acid, round, {"姓名", "", "", "", ""});
    players = {seed.Player(acid, round, "1", {"甲", "", "", "", ""}), seed.Player(acid, round, "2", {"乙", "", "", "", ""})};
    elsewhere = seed.Player(acid, other_round, "1", {"丙", "", "", "", ""});
    const std::string judge = seed.Judge(acid, "J1");
    ASSERT_TRUE(store::GradeSetting::Detail(acid));
    // With a single judge per player the totals are simply 90 and 88, so any difference later on
    // comes from the deduction.
    ASSERT_TRUE(store::GradeSetting::Edit({{"acid", acid}}, {{"score_rule", "1"}, {"round_num", "1"}}));
    seed.Score(acid, round, players[0], judge, "90");
    seed.Score(acid, round, players[1], judge, "88");
  }
  const Params ranking{{"acid", acid}, {"grade_id", round}};
  // Keeps the whole reply as text. Comparing it later byte for byte catches any change in the
  // ranking, not only in the fields this test reads.
  const auto before = Manage(Port(), "gradeLog/rank", ranking).body;
  auto add = [&](const std::string& player, const std::string& points, const std::string& reason) {
    return Api("gradePenalty/add", {{"acid", acid}, {"grade_id", round}, {"player_id", player}, {"points", points},
                                    {"reason", reason}});
  };
  // Values such as nan and 1e9 get the same message as zero or letters, although 1e9 is a number
  // greater than 0 when read as an exponent.
  for (const char* bad : {"0", "-1", "x", "", "nan", "1e9"}) EXPECT_EQ(Msg(add(players[0], bad, "超时")), "扣分须为大于 0 的数字") << bad;
  // A reason made of blanks counts as none.
  EXPECT_EQ(Msg(add(players[0], "2", " ")), "请填写扣分原因");
  // A player of another round and an id that does not exist are answered alike.
  EXPECT_EQ(Msg(add(elsewhere, "2", "超时")), "选手不在该场次");
  EXPECT_EQ(Msg(add("999999", "2", "超时")), "选手不在该场次");
  EXPECT_EQ(Manage(Port(), "gradeLog/rank", ranking).body, before);  // nothing refused left a trace

  auto added = add(players[0], "2.5", "超时");
  ASSERT_EQ(Code(added), 0) << Msg(added);
  // The withdrawal further down needs this id.
  const std::string id = Text(added.at("data").as_object().at("id"));
  // 甲 90 - 2.5 = 87.5 now follows 乙 88.
  auto rank = Api("gradeLog/rank", ranking);
  const auto& rows = rank.at("data").as_array();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Text(rows[0].at("player_id")), players[1]);
  EXPECT_EQ(Text(rows[0].at("total")), "88");
  EXPECT_EQ(Text(rows[0].at("penalty")), "0");
  EXPECT_EQ(Text(rows[1].at("player_id")), players[0]);
  EXPECT_EQ(Text(rows[1].at("total")), "87.5");
  EXPECT_EQ(Text(rows[1].at("penalty")), "2.5");
  auto listed = Api("gradePenalty/getList", ranking);
  ASSERT_EQ(listed.at("data").as_array().size(), 1u);
  EXPECT_EQ(Text(listed.at("data").as_array()[0].at("reason")), "超时");

  auto full = ReadXlsx(Download("gradeLog/exportFull", ranking).body);
  ASSERT_TRUE(full) << full.error();
  const auto& sheet = full->at(0).rows;
  ASSERT_GE(sheet.size(), 3u);
  EXPECT_EQ((std::vector<std::string>(sheet[0].begin(), sheet[0].begin() + 6)),
            (std::vector<std::string>{"名次", "并列", "姓名", "扣分", "最终得分", "评分数"}));
  // Sheet row 2 is the second place: 甲 with 2.5 off, 87.5 left and one score. The 并列 cell is empty
  // because nobody shares the place.
  EXPECT_EQ((std::vector<std::string>(sheet[2].begin(), sheet[2].begin() + 6)),
            (std::vector<std::string>{"2", "", "甲", "2.5", "87.5", "1"}));

  ASSERT_EQ(Code(Api("gradePenalty/del", {{"acid", acid}, {"id", id}, {"reason", "误判"}})), 0);
  EXPECT_EQ(Manage(Port(), "gradeLog/rank", ranking).body, before);
  auto trail = Api("gradeAudit/getList", {{"acid", acid}, {"player_id", players[0]}});
  const auto& audit = trail.at("data").as_array();
  ASSERT_GE(audit.size(), 2u);
  // The trail is newest first, so the withdrawal precedes the deduction it undoes. The points
  // stand in old_score when withdrawn and in new_score when added.
  EXPECT_EQ(Text(audit[0].at("action")), "penalty-withdrawn");
  EXPECT_EQ(Text(audit[0].at("old_score")), "2.5");
  EXPECT_EQ(Text(audit[0].at("reason")), "误判");
  EXPECT_EQ(Text(audit[1].at("action")), "penalised");
  EXPECT_EQ(Text(audit[1].at("new_score")), "2.5");
  EXPECT_EQ(Text(audit[1].at("reason")), "超时");
  // Withdrawing again changes nothing and leaves no row.
  ASSERT_EQ(Code(Api("gradePenalty/del", {{"acid", acid}, {"id", id}})), 0);
  // A repeated withdrawal still answers with code 0, so the unchanged count is what shows that it
  // had no effect.
  EXPECT_EQ(Api("gradeAudit/getList", {{"acid", acid}, {"player_id", players[0]}}).at("count"), trail.at("count"));
}

TEST_P(GradeLogApi, DetailedExportHoldsTheNewestTenThousand) {
  const std::string acid = NewActivity();
  std::string round;
  {
    auto seed = Seed();
    round = seed.Round(acid, "大赛");
    seed.Captions(acid, round, {"编号", "", "单位", "", ""});
    const std::string other_round = seed.Round(acid, "别的");
    std::vector<std::string> players, judges;
    // 101 players times 100 judges make 10100 records, a hundred more than the export holds.
    for (int p = 0; p < 101; ++p) {
      const std::string n = std::to_string(p);
      players.push_back(seed.Player(acid, round, n, {"n" + n, "name" + n, "org" + n, "x", "y"}));
    }
    for (int j = 0; j < 100; ++j) judges.push_back(seed.Judge(acid, "judge" + std::to_string(j)));
    std::vector<store::ScoreEntry> entries;
    // Players form the outer loop, so the first hundred records all belong to player 0 and are the
    // oldest.
    for (const auto& player : players)
      for (const auto& judge : judges) entries.push_back({acid, round, player, judge, "88.5", std::nullopt});
    seed.Scores(entries);
    // A record of another round never shows.
    seed.Score(acid, other_round, players[0], "999999", "1");
  }
  auto listed = Api("gradeLog/getList", {{"acid", acid}, {"grade_id", round}, {"limit", "10000"}});
  ASSERT_EQ(listed.at("count").as_int64(), 10100);
  // The listing stops at 10000 ids although its count is 10100, which makes it the reference for
  // the order and choice of the export's rows.
  const auto newest = Ids(listed);

  auto rows = Sheet(Download("gradeLog/exportGetList", {{"grade_id", round}, {"acid", acid}}), "详细记录.xlsx");
  ASSERT_EQ(rows.size(), 10001u);
  // The empty second caption is skipped, so 单位 directly follows 编号 in the header, while the data
  // rows still carry all five columns.
  EXPECT_EQ(rows[0], (std::vector<std::string>{"id", "评委", "所属分组", "所属场次", "选手成绩", "打分时间", "编号",
                                               "单位"}));
  // Results are gathered in two flags so that one systematic error gives one failure instead of
  // ten thousand. A row has 11 cells: six fixed ones and the player's five columns.
  bool all_eleven = true, in_order = true;
  for (std::size_t k = 1; k < rows.size(); ++k) {
    all_eleven = all_eleven && rows[k].size() == 11u;
    in_order = in_order && rows[k][0] == newest[k - 1];
  }
  EXPECT_TRUE(all_eleven);
  EXPECT_TRUE(in_order);
  // The oldest hundred, player 0's, are left out: the last row is player 1's first record.
  const auto& oldest_kept = rows.back();
  EXPECT_EQ(oldest_kept[1], "judge0");
  EXPECT_EQ(oldest_kept[2], "评委");
  EXPECT_EQ(oldest_kept[3], "大赛");
  EXPECT_EQ(oldest_kept[4], "88.5");
  // The time depends on when the test runs, so only its presence is checked.
  EXPECT_FALSE(oldest_kept[5].empty());
  EXPECT_EQ((std::vector<std::string>(oldest_kept.begin() + 6, oldest_kept.end())),
            (std::vector<std::string>{"n1", "name1", "org1", "x", "y"}));
  EXPECT_EQ(Msg(Api("gradeLog/exportGetList", {{"grade_id", round}})), "acid不能为空");
  EXPECT_EQ(Msg(Api("gradeLog/exportGetList", {{"acid", acid}})), "grade_id不能为空");
}

// TEST_P only defines the tests; they run once the suite is instantiated with its parameters,
// which happens here.
GRADE_BOTH_MODES(GradeLogApi);

}  // namespace
}  // namespace grade::test
