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

void MakeDatabaseOwnerOnly(const fs::path& db) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) MakeOwnerOnly(db.string() + suffix);
}

}  // namespace

boost::system::result<void, std::string> BootstrapDatabase() {
  MakePrivateDirectory(DataDir());
  auto db_path = DatabasePath();
  if (!IsExist(db_path)) {
    if (auto copied = CopyFile(db_path, TemplateDatabasePath()); !copied) {
      NewLog().Error(copied.error().message(), copied.error().message());
      return {};  // serve without a database
    }
  }
  MakeDatabaseOwnerOnly(db_path);
  auto db = store::Database::Open(db_path);
  if (!db) return db.error().message;
  auto conn = (*db)->Conn();
  if (!conn) return conn.error().message;
  // First, so that a database of a newer version is refused before anything changes it.
  if (auto migrated = store::Migrate(**conn); !migrated) return migrated.error();
  // Only a column actually added is echoed; a failure leaves the style sheets unsaved, not the show.
  if (auto added = store::AddStyleSheetColumns(**conn)) {
    for (const auto& sql : *added) std::cout << "[sql] " << sql << "\n";
  } else {
    std::cout << "[sql] 添加样式列失败: " << added.error().message << "\n";
  }
  store::SetGradeDB(std::move(*db));
  return {};
}

// The data directory and its folders hold the database, its backups and the passphrase hash: no one but
// the server's user (and its group, reading) may look in, also where an earlier build left them open to all.
void IniFile() {
  MakePrivateDirectory(DataDir());
  MakePrivateDirectory(UploadDir());
  MakePrivateDirectory(DataDir() / "backup");
  std::error_code ec;
  for (fs::directory_iterator it(DataDir(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) MakePrivateDirectory(it->path());
  }
}

}  // namespace grade::app
