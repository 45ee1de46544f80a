#include "app/bootstrap.hpp"

#include <filesystem>
#include <iostream>

#include "host/files.hpp"
#include "host/log.hpp"
#include "host/settings.hpp"
#include "store/database.hpp"
#include "store/migrations.hpp"

namespace grade::app {

namespace fs = std::filesystem;

namespace {

void MakeDirectory(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  fs::permissions(dir, fs::perms::all, fs::perm_options::replace, ignored);
}

}  // namespace

boost::system::result<void, std::string> BootstrapDatabase() {
  MakeDirectory(DataDir());
  auto db_path = DatabasePath();
  if (!IsExist(db_path)) {
    if (auto copied = CopyFile(db_path, fs::path("sqlite") / "grade.db"); !copied) {
      NewLog().Error(copied.error().message(), copied.error().message());
      return {};  // serve without a database
    }
  }
  auto db = store::Database::Open(db_path);
  if (!db) return db.error().message;
  auto conn = (*db)->Conn();
  if (!conn) return conn.error().message;
  // First, so that a database of a newer version is refused before anything changes it.
  if (auto migrated = store::Migrate(**conn); !migrated) return migrated.error();
  // Both fail harmlessly once the columns exist; the statement and its error are echoed as before.
  for (auto sql : {"ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''",
                   "ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''"}) {
    auto done = (*conn)->Exec(sql);
    std::cout << "[sql] " << sql << (done ? "" : " -- " + done.error().message) << "\n";
  }
  store::SetGradeDB(std::move(*db));
  return {};
}

void IniFile() {
  MakeDirectory(DataDir());
  MakeDirectory(UploadDir());
}

}  // namespace grade::app
