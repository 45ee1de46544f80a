// Schema versions: databases made by earlier builds are brought to the current version at start, and a
// database of a newer version is refused and left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "build_paths.hpp"
#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs SQL on a database file and returns every row's columns joined by "|".
std::vector<std::string> Rows(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_busy_timeout(db, 5000);
  std::vector<std::string> rows;
  char* error = nullptr;
  sqlite3_exec(
      db, sql.c_str(),
      [](void* out, int n, char** values, char**) {
        std::string row;
        for (int i = 0; i < n; ++i) {
          if (i) row += '|';
          row += values[i] ? values[i] : "NULL";
        }
        static_cast<std::vector<std::string>*>(out)->push_back(row);
        return 0;
      },
      &rows, &error);
  EXPECT_EQ(error, nullptr) << error << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(db);
  return rows;
}

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::string kSchema = "SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name";

// A database made by the first schema in dir, with rows added by sql.
fs::path FirstSchemaDatabase(const TempDir& dir, const std::string& sql) {
  const auto file = dir.Path() / "old.db";
  Rows(file, ReadFile(fs::path(kSourceDir) / "tests" / "fixtures" / "first_schema.sql"));
  Rows(file, sql);
  return file;
}

// Puts a database in place of the server's (stopped) one.
void Replace(ServerProcess& server, const fs::path& made) {
  const auto db = server.DataDir() / "grade.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  fs::copy_file(made, db);
}

TEST(Migration, FirstSchemaIsBroughtToTheTemplatesAndKeepsItsData) {
  ServerProcess server;
  server.Stop();
  TempDir made;
  const auto old_db = FirstSchemaDatabase(
      made, "INSERT INTO kt_active (active_name) VALUES ('老活动');"
            "INSERT INTO kt_ev_grade_log (acid, player_id, grade_id, judges_id, score) VALUES ('1','2','3','4','85.5')");
  ASSERT_EQ(Rows(old_db, "PRAGMA user_version"), std::vector<std::string>{"0"});
  Replace(server, old_db);
  server.Start();

  const auto db = server.DataDir() / "grade.db";
  const auto template_db = server.WorkDir() / "sqlite" / "grade.db";
  EXPECT_EQ(Rows(db, "PRAGMA user_version"), Rows(template_db, "PRAGMA user_version"));
  EXPECT_NE(Rows(template_db, "PRAGMA user_version"), std::vector<std::string>{"0"});
  // Same tables and indexes as a database made from the template today (the start-up columns aside).
  auto migrated = Rows(db, kSchema), fresh = Rows(template_db, kSchema);
  for (auto* schema : {&migrated, &fresh})
    for (auto& row : *schema)
      if (row.starts_with("table|kt_ev_grade_setting|")) row = "table|kt_ev_grade_setting";
  EXPECT_EQ(migrated, fresh);
  EXPECT_EQ(Rows(db, "SELECT active_name FROM kt_active"), std::vector<std::string>{"老活动"});
  EXPECT_EQ(Rows(db, "SELECT score FROM kt_ev_grade_log"), std::vector<std::string>{"85.5"});

  // A second start finds nothing to do.
  server.Stop();
  server.Start();
  EXPECT_EQ(Rows(db, kSchema).size(), fresh.size());
}

// The step that adds the judges' keys: judges of an older database get distinct keys in it, and judges
// inserted later by any route (the management API, an import, plain SQL) get one as they are inserted.
TEST(Migration, JudgesGetTheirKeysInTheStepThatAddsThem) {
  ServerProcess server;
  server.Stop();
  TempDir made;
  const auto old_db = FirstSchemaDatabase(
      made, "INSERT INTO kt_ev_grade_judges (acid, sort, info) VALUES ('1', 1, '甲'), ('1', 2, '乙'), ('2', 1, '丙');"
            "INSERT INTO kt_ev_grade_judges (acid, sort, info, delete_time) VALUES ('1', 3, '已删', 5)");
  Replace(server, old_db);
  server.Start();

  const auto db = server.DataDir() / "grade.db";
  const auto keys = Rows(db, "SELECT judge_key FROM kt_ev_grade_judges ORDER BY id");
  ASSERT_EQ(keys.size(), 4u);
  for (const auto& key : keys) {
    EXPECT_EQ(key.size(), 32u) << key;
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
  }
  EXPECT_EQ(Rows(db, "SELECT count(DISTINCT judge_key) FROM kt_ev_grade_judges"), std::vector<std::string>{"4"});
  // The data of the judges is as it was.
  EXPECT_EQ(Rows(db, "SELECT acid || sort || info FROM kt_ev_grade_judges ORDER BY id"),
            (std::vector<std::string>{"11甲", "12乙", "21丙", "13已删"}));

  // Inserted later: through the management API and by plain SQL (as an older tool or a restore might).
  auto created = HttpGet(server.Port(), "/api/v1/manage/grade/gradeJudges/edit?acid=1&sort=4&info=%E4%B8%81");
  ASSERT_EQ(created.status, 200u);
  EXPECT_EQ(created.body.find("judge_key"), std::string::npos) << created.body;
  Rows(db, "INSERT INTO kt_ev_grade_judges (acid, sort, info) VALUES ('1', 5, '戊')");
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM kt_ev_grade_judges WHERE length(judge_key) = 32"),
            std::vector<std::string>{"6"});
  EXPECT_EQ(Rows(db, "SELECT count(DISTINCT judge_key) FROM kt_ev_grade_judges"), std::vector<std::string>{"6"});
  // A key given on insert is kept.
  Rows(db, "INSERT INTO kt_ev_grade_judges (acid, sort, info, judge_key) VALUES ('1', 6, '己', 'given')");
  EXPECT_EQ(Rows(db, "SELECT judge_key FROM kt_ev_grade_judges WHERE info = '己'"), std::vector<std::string>{"given"});
}

// Twin rows of an activity's settings, looks or a round's captions (two terminals opened it at once): the
// step keeps the newest live one, which every page read and edited, and retires the others without
// deleting them; from then on the schema holds one live row per key.
TEST(Migration, TwinRowsAreRetiredInTheStepThatMakesThemUnique) {
  ServerProcess server;
  server.Stop();
  TempDir made;
  const auto old_db = FirstSchemaDatabase(
      made, "INSERT INTO kt_ev_grade_setting (acid, round_num) VALUES ('1', '1'), ('1', '3'), ('2', '2');"
            "INSERT INTO kt_ev_grade_setting (acid, round_num, delete_time) VALUES ('1', '0', 5);"
            "INSERT INTO kt_ev_grade_player_info (acid, grade_id, column_1) VALUES ('1', '7', 'a'), ('1', '7', 'b');"
            "INSERT INTO kt_ev_grade_skin_h5 (acid, tips_color) VALUES ('1', '#111'), ('1', '#222'), ('1', '#333')");
  Replace(server, old_db);
  server.Start();

  const auto db = server.DataDir() / "grade.db";
  const auto live = [&](const std::string& sql) { return Rows(db, sql + " AND delete_time IS NULL ORDER BY id"); };
  EXPECT_EQ(live("SELECT acid || round_num FROM kt_ev_grade_setting WHERE 1"), (std::vector<std::string>{"13", "22"}));
  EXPECT_EQ(live("SELECT column_1 FROM kt_ev_grade_player_info WHERE grade_id = '7'"), std::vector<std::string>{"b"});
  EXPECT_EQ(live("SELECT tips_color FROM kt_ev_grade_skin_h5 WHERE acid = '1'"), std::vector<std::string>{"#333"});
  // Nothing is gone: the twins are retired, the row deleted before keeps its time.
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM kt_ev_grade_setting"), std::vector<std::string>{"4"});
  EXPECT_EQ(Rows(db, "SELECT delete_time FROM kt_ev_grade_setting WHERE round_num = '0'"), std::vector<std::string>{"5"});
  EXPECT_EQ(Rows(db, "SELECT count(*) FROM kt_ev_grade_skin_h5 WHERE delete_time > 5"), std::vector<std::string>{"2"});

  // The pages read the kept row.
  auto setting = HttpGet(server.Port(), "/api/v1/manage/grade/gradeSetting/detail?acid=1");
  ASSERT_EQ(setting.status, 200u);
  EXPECT_NE(setting.body.find("\"round_num\":\"3\""), std::string::npos) << setting.body;
}

TEST(Migration, ANewerDatabaseIsRefusedAndLeftAsItWas) {
  ServerProcess server;
  server.Stop();
  const auto db = server.DataDir() / "grade.db";
  Rows(db, "PRAGMA user_version = 999");
  const std::string before = ReadFile(db);

  EXPECT_THROW(server.Start(), std::runtime_error);  // it never listens
  auto status = server.WaitExit(10s);
  ASSERT_TRUE(status.has_value()) << "the server kept running";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(server.Errors().find("999"), std::string::npos) << server.Errors();
  EXPECT_EQ(ReadFile(db), before);
}

}  // namespace
}  // namespace grade::test
