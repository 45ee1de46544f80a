// A fresh database file built from the template schema, installed as the process's handle.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "build_paths.hpp"
#include "store/database.hpp"

namespace grade::store::test {

class TempDatabase {
 public:
  TempDatabase() {
    std::string pattern = (std::filesystem::temp_directory_path() / "grade-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    file_ = dir_ / "grade.db";
    Build();
    auto db = Database::Open(file_);
    if (!db) throw std::runtime_error(db.error().message);
    SetGradeDB(std::move(*db));
  }
  ~TempDatabase() {
    SetGradeDB(nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  const std::filesystem::path& File() const { return file_; }

  // Runs statements on this thread's connection of the handle.
  void Exec(const std::string& sql) {
    auto done = (*GradeDB()->Conn())->Exec(sql);
    ASSERT_TRUE(done) << done.error().message << " in " << sql;
  }
  // The first column of the first row as an integer.
  std::int64_t Int(const std::string& sql) {
    Statement st(**GradeDB()->Conn(), sql);
    EXPECT_TRUE(st.Ok()) << st.PrepareError().message;
    EXPECT_EQ(st.Step(), SQLITE_ROW) << sql;
    return st.Int(0);
  }
  std::string Text(const std::string& sql) {
    Statement st(**GradeDB()->Conn(), sql);
    EXPECT_TRUE(st.Ok()) << st.PrepareError().message;
    EXPECT_EQ(st.Step(), SQLITE_ROW) << sql;
    return st.Text(0);
  }

 private:
  void Build() {
    std::ifstream in(std::filesystem::path(grade::test::kSourceDir) / "sqlite" / "schema.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    if (schema.str().empty()) throw std::runtime_error("schema.sql not found");
    sqlite3* raw = nullptr;
    sqlite3_open(file_.string().c_str(), &raw);
    Connection conn(raw);
    // As the start-up does it: the template, then the two style-sheet columns.
    // One transaction without syncs: the file is scratch until the handle opens it.
    for (const std::string& sql : {std::string("PRAGMA synchronous=OFF; BEGIN"), schema.str(),
                                   std::string("ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''"),
                                   std::string("ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''"),
                                   std::string("COMMIT")}) {
      if (auto done = conn.Exec(sql); !done) throw std::runtime_error(done.error().message);
    }
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
};

}  // namespace grade::store::test
