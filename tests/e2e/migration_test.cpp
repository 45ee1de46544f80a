// Schema versions: databases made by earlier builds are brought to the current version at start, and a
// database of a newer version is refused and left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "build_paths.hpp"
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
  const auto old_db = made.Path() / "old.db";
  Rows(old_db, ReadFile(fs::path(kSourceDir) / "tests" / "fixtures" / "first_schema.sql"));
  Rows(old_db, "INSERT INTO kt_active (active_name) VALUES ('老活动');"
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
