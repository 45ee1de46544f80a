/*
 * Serves database backups for listing and download, and replaces the live database from a listed
 * backup or an uploaded file. Each download goes through a whole file read into memory. A restore
 * runs in a fixed order: copy the source to a scratch file, prepare a fresh database from it, back
 * up the live one, swap, then tell the screens to reload. A failure before the swap returns early,
 * so RestoreFrom is not reached.
 */
#include "manage/backup.hpp"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "host/settings.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "manage/refresh.hpp"
#include "store/backup.hpp"

namespace grade::manage {

namespace fs = std::filesystem;

namespace {

// Empty only when the file cannot be opened; a file of zero bytes gives an empty string, which
// callers treat as success.
std::optional<std::string> ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void SendDatabase(http::Context& ctx, std::string bytes, const std::string& name) {
  http::ResponseFile(ctx, std::move(bytes), name, "application/vnd.sqlite3");
}

// Tells every activity's judges and big screen to reload: what they show may all have changed.
void EveryoneRefresh() {
  // A missing connection or a failed query just skips the notices; the caller's restore has
  // already succeeded and is still reported so.
  auto conn = store::CurrentConnection();
  if (!conn) return;
  std::vector<std::string> activities;
  {
    // The block ends the statement before the notices go out, so no query is open while
    // NoticeRefersh runs.
    store::Statement st(**conn, "SELECT id FROM kt_active");
    if (!st.Ok()) return;
    while (st.Step() == SQLITE_ROW) activities.push_back(st.Text(0));
  }
  for (const auto& acid : activities) NoticeRefersh(acid);
}

}  // namespace

// On false the error reply has been sent, so the caller only has to return.
bool SafetyBackup(http::Context& ctx, std::string_view reason) {
  auto taken = store::TakeBackup(reason);
  if (taken) return true;
  LogError(taken.error());
  http::wrongReturn(ctx, kBackupFailed, nullptr, -1);
  return false;
}

void Backup::Download(http::Context& ctx) {
  std::error_code ignored;
  fs::create_directories(store::BackupDir(), ignored);
  // A hidden name: the listing never shows a download in the making.
  const fs::path file = store::BackupDir() / (".download-" + std::to_string(store::Now()) + "-" +
                                       std::to_string(reinterpret_cast<std::uintptr_t>(&ctx)) + ".db");
  auto done = store::BackupTo(file);
  auto bytes = done ? ReadAll(file) : std::nullopt;
  // Removed before either result is checked, so the scratch file goes on success and failure
  // alike; the reply needs only the bytes in memory.
  fs::remove(file, ignored);
  if (!done) return http::wrongReturn(ctx, done.error(), nullptr, -1);
  if (!bytes) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  SendDatabase(ctx, std::move(*bytes), "grade-" + store::LocalStamp(std::time(nullptr), "%Y%m%d-%H%M%S") + ".db");
}

void Backup::GetList(http::Context& ctx) {
  boost::json::array list;
  for (const auto& entry : store::ListBackups())
    list.push_back(boost::json::object{{"name", entry.name}, {"size", entry.size}, {"time", entry.time}});
  // Taken first because the call below moves the list away.
  const auto count = static_cast<std::int64_t>(list.size());
  http::okReturn(ctx, std::move(list), count);
}

void Backup::File(http::Context& ctx) {
  const std::string name = http::GetParams(ctx, "name");
  if (!Require(ctx, name, "name不能为空")) return;
  // The path opened is the one ListedBackup returns, never one built here from the request's name.
  auto file = store::ListedBackup(name);
  if (!file) return http::wrongReturn(ctx, "备份不存在", nullptr, -1);
  auto bytes = ReadAll(*file);
  if (!bytes) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  SendDatabase(ctx, std::move(*bytes), name);
}

void Backup::Restore(http::Context& ctx) {
  // Scratch files beside the database, hidden: the backup folder may be the thing that fails.
  std::error_code ignored;
  // The request object's address tells apart two restores in the same second, since both objects
  // exist at once.
  const std::string stem = DataDir() / (".restore-" + std::to_string(store::Now()) + "-" +
                                          std::to_string(reinterpret_cast<std::uintptr_t>(&ctx)));
  const fs::path candidate = stem + ".db", fresh = stem + "-fresh.db";
  // Cleans up on every return below, including SQLite's side files: for x.db it also tries
  // x.db-journal, x.db-wal and x.db-shm. Names that do not exist are no error.
  struct RemoveAtEnd {
    std::vector<fs::path> files;
    ~RemoveAtEnd() {
      std::error_code ignored;
      for (const auto& file : files)
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(file.string() + suffix, ignored);
    }
  } remove_at_end{{candidate, fresh}};

  const std::string name = http::GetParams(ctx, "name");
  std::string source;
  // A name in the query wins over an uploaded file, which is then not looked at.
  if (!name.empty()) {
    source = "备份 " + name;
    auto file = store::ListedBackup(name);
    if (!file) return http::wrongReturn(ctx, "备份不存在", nullptr, -1);
    // PrepareRestore works on this copy, so the listed backup itself stays as it was.
    fs::copy_file(*file, candidate, fs::copy_options::overwrite_existing, ignored);
    if (ignored) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  } else {
    const http::FormFile* upload = ctx.File("file");
    if (!upload) return http::wrongReturn(ctx, "未找到上传文件: file", nullptr, -1);
    source = "上传文件 " + upload->filename;
    std::ofstream out(candidate, std::ios::binary);
    out.write(upload->data.data(), static_cast<std::streamsize>(upload->data.size()));
    // Flushing brings out write errors such as a full disk, and puts the bytes in the file before
    // PrepareRestore opens it by path.
    if (!out.flush()) return http::wrongReturn(ctx, "备份保存失败", nullptr, -1);
  }
  if (auto prepared = store::PrepareRestore(candidate, TemplateDatabasePath(), fresh); !prepared) {
    LogError(prepared.error());
    return http::wrongReturn(ctx, prepared.error(), nullptr, -1);
  }
  // Placed after the preparation, so a file that is refused costs no backup, and before the swap,
  // so the replaced data can be brought back.
  if (!SafetyBackup(ctx, "before-restore")) return;
  auto row = store::GradeAudit{.actor = SignedInOrganiser(ctx) ? "organiser" : "event-pc",
                               .terminal = ctx.RemoteAddress(),
                               .action = "restored",
                               .reason = "恢复自" + source};
  // For backup a.db and the reason "x" the audit text becomes "恢复自备份 a.db；x"; without a reason it
  // ends after the source.
  if (const std::string reason = http::PostParams(ctx, "reason"); !reason.empty()) row.reason += "；" + reason;
  if (auto restored = store::RestoreFrom(fresh, row); !restored) {
    LogError(restored.error());
    return http::wrongReturn(ctx, restored.error(), nullptr, -1);
  }
  // Only after the swap, so that reloading screens read the restored data.
  EveryoneRefresh();
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
