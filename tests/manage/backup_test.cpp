// The safety backups that guard the destructive changes, and the trail a round's deletion leaves, through
// the real binary.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <functional>

#include "manage/fixture.hpp"
#include "manage/workbooks.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

class SafetyBackups : public ManageTest {
 protected:
  // The activity's live records, the activities' states, the whole trail and the uploads, as one text.
  std::string State(const std::string& acid) {
    std::string state;
    for (const char* table : {"kt_ev_grade", "kt_ev_grade_log", "kt_ev_grade_player", "kt_ev_grade_judges"})
      state += Sql(std::string("SELECT count(*) FROM ") + table + " WHERE delete_time IS NULL AND acid = '" + acid +
                   "'")[0] + "|";
    state += Sql("SELECT group_concat(id || ':' || status) FROM kt_active")[0] + "|";
    state += Sql("SELECT count(*) || ':' || ifnull(max(id), 0) FROM kt_ev_grade_audit")[0] + "|";
    std::size_t uploads = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(Server().DataDir() / "upload")) ++uploads;
    return state + std::to_string(uploads);
  }
};

// The backup folder made a file: no backup can be written, for root too. Each guarded change answers that
// it was not made, and nothing changed: not the database, not the upload folder.
TEST_P(SafetyBackups, AFailedBackupStopsTheChangeItGuards) {
  const std::string acid = NewActivity();
  const std::string round = Create("grade/edit", {{"acid", acid}, {"name", "决赛"}, {"sort", "1"}});
  const std::string player =
      Create("gradePlayer/edit", {{"acid", acid}, {"grade_id", round}, {"sort", "1"}, {"column_1", "甲"}});
  const std::string judge = Create("gradeJudges/edit", {{"acid", acid}, {"sort", "1"}, {"info", "评委"}});
  SeedScore(acid, round, player, judge);
  const std::string copy = HttpGet(Port(), "/api/v1/manage/grade/backup/download").body;
  ASSERT_TRUE(copy.starts_with("SQLite format 3"));
  const std::string book = Workbook({{"Sheet1", {{"排序", "评委名称"}, {"2", "新评委"}}}});

  const fs::path folder = Server().DataDir() / "backup", aside = Server().DataDir() / "backup.aside";
  fs::rename(folder, aside);
  std::ofstream(folder) << "not a folder";
  struct PutBack {
    fs::path folder, aside;
    ~PutBack() {
      fs::remove(folder);
      fs::rename(aside, folder);
    }
  } put_back{folder, aside};

  struct Case {
    const char* name;
    std::function<json::object()> call;
  };
  const Case cases[] = {
      {"scores of a round cleared", [&] { return Api("gradeLog/clear", {{"acid", acid}, {"grade_id", round}}); }},
      {"players of a round cleared", [&] { return Api("gradePlayer/clear", {{"acid", acid}, {"grade_id", round}}); }},
      {"judges cleared", [&] { return Api("gradeJudges/clear", {{"acid", acid}}); }},
      {"round deleted", [&] { return Api("grade/del", {{"acid", acid}, {"id", round}}); }},
      {"activity deleted", [&] { return Api("active/del", {{"acid", acid}}); }},
      {"judges imported", [&] { return Upload("gradeJudges/import", {{"acid", acid}}, book); }},
      {"a copy restored", [&] { return CallUpload(Port(), GetParam(), "backup/restore", {}, "copy.db", copy); }},
  };
  const std::string before = State(acid);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto refused = c.call();
    EXPECT_EQ(Code(refused), -1);
    EXPECT_EQ(Msg(refused), "备份失败，未执行");
    EXPECT_EQ(State(acid), before);
  }
}

// Deleting a round leaves a row in its activity's trail; a deletion that matches no round leaves none.
TEST_P(SafetyBackups, RoundDeletionIsAudited) {
  const std::string acid = NewActivity();
  const std::string round = Create("grade/edit", {{"acid", acid}, {"name", "决赛"}, {"sort", "1"}});
  auto trail = [&] { return Api("gradeAudit/getList", {{"acid", acid}}); };

  ASSERT_EQ(Code(Api("grade/del", {{"acid", acid}, {"id", round}, {"reason", "重复的场次"}})), 0);
  for (const auto& missing : {round, std::string("999999"), std::string()})
    ASSERT_EQ(Code(Api("grade/del", {{"acid", acid}, {"id", missing}})), 0);

  auto listed = trail();
  ASSERT_EQ(listed.at("count"), 1) << json::serialize(listed);
  const auto& row = listed.at("data").as_array().at(0).as_object();
  EXPECT_EQ(Text(row.at("action")), "round-deleted");
  EXPECT_EQ(Text(row.at("grade_id")), round);
  EXPECT_EQ(Text(row.at("terminal")), "127.0.0.1");
  EXPECT_EQ(Text(row.at("reason")), "重复的场次");
}

GRADE_BOTH_MODES(SafetyBackups);

}  // namespace
}  // namespace grade::test
