// An activity that leaves every later scoring setting alone (the trimmed rule's N, the median, deductions)
// answers its ranking routes and workbooks exactly as the build before them did: the answers kept in
// tests/fixtures/left_alone/ were read from that build's server over the show in show.sql.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "build_paths.hpp"
#include "host/xlsx_reader.hpp"
#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(kSourceDir) / "tests" / "fixtures" / "left_alone";

std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server's database replaced (while it is stopped) by its template with the show's rows.
void LoadShow(ServerProcess& server) {
  const auto db = server.DataDir() / "grade.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  fs::copy_file(server.WorkDir() / "sqlite" / "grade.db", db);
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(db.c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(raw, ReadFile(kFixtures / "show.sql").c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(raw);
}

struct Asked {
  const char* file;  // the kept answer
  const char* route;
  std::vector<std::pair<std::string, std::string>> params;
};

TEST(LeftAlone, RankingRoutesAndWorkbooksAnswerAsBefore) {
  ServerProcess server;
  server.Stop();
  LoadShow(server);
  if (HasFatalFailure()) return;
  server.Start();

  const std::vector<Asked> json = {
      {"rank_1.json", "gradeLog/rank", {{"acid", "1"}, {"grade_id", "1"}}},
      {"rank_2.json", "gradeLog/rank", {{"acid", "2"}, {"grade_id", "2"}}},
      {"kept_rank_1.json", "gradeLog/keptRank", {{"acid", "1"}, {"grade_id", "1"}}},
      {"kept_rank_2.json", "gradeLog/keptRank", {{"acid", "2"}, {"grade_id", "2"}}},
  };
  for (const auto& asked : json) {
    SCOPED_TRACE(asked.file);
    const auto reply = Manage(server.Port(), asked.route, asked.params);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, ReadFile(kFixtures / asked.file));
  }

  const std::vector<Asked> books = {
      {"rank_1.xlsx", "gradeLog/exportRank", {{"acid", "1"}, {"grade_id", "1"}}},
      {"rank_2.xlsx", "gradeLog/exportRank", {{"acid", "2"}, {"grade_id", "2"}}},
      {"full_1.xlsx", "gradeLog/exportFull", {{"acid", "1"}, {"grade_id", "1"}}},
      {"full_2.xlsx", "gradeLog/exportFull", {{"acid", "2"}, {"grade_id", "2"}}},
      {"records_1.xlsx", "gradeLog/exportGetList", {{"acid", "1"}, {"grade_id", "1"}}},
  };
  for (const auto& asked : books) {
    SCOPED_TRACE(asked.file);
    const auto reply = Manage(server.Port(), asked.route, asked.params);
    ASSERT_EQ(reply.status, 200u) << reply.body.substr(0, 300);
    auto now = ReadXlsx(reply.body);
    auto before = ReadXlsx(ReadFile(kFixtures / asked.file));
    ASSERT_TRUE(now) << now.error();
    ASSERT_TRUE(before) << before.error();
    ASSERT_EQ(now->size(), before->size());
    for (std::size_t i = 0; i < now->size(); ++i) {
      EXPECT_EQ((*now)[i].name, (*before)[i].name);
      EXPECT_EQ((*now)[i].rows, (*before)[i].rows) << (*now)[i].name;
    }
  }
}

}  // namespace
}  // namespace grade::test
