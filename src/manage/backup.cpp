#include "manage/backup.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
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

constexpr std::size_t kKeepNewest = 20;
constexpr int kKeepDays = 14;
constexpr std::int64_t kPeriodSeconds = 5 * 60;

// One backup at a time: a rotation never races a backup being written.
std::mutex g_backup_mutex;
std::atomic<std::int64_t> g_last_periodic{0};

fs::path BackupDir() { return DataDir() / "backup"; }

std::string Stamp(std::time_t t, const char* format) {
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, format, &local);
  return text;
}

struct Entry {
  std::string name;
  std::uintmax_t size = 0;
  std::int64_t time = 0;  // Unix seconds of its last write
};

// The folder's backups, newest first. Only plain files named as this program names them count.
std::vector<Entry> Listed() {
  std::vector<Entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(BackupDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (!it->is_regular_file(ec) || !name.ends_with(".db") || name.starts_with(".")) continue;
    Entry entry{name, it->file_size(ec), 0};
    auto written = fs::last_write_time(it->path(), ec);
    entry.time = std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::file_clock::to_sys(written).time_since_epoch())
                     .count();
    entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.time != b.time ? a.time > b.time : a.name > b.name;
  });
  return entries;
}

// Keeps the newest kKeepNewest, and the newest of each of the last kKeepDays days; removes the rest.
void Rotate() {
  const auto now = std::time(nullptr);
  std::map<std::string, bool> day_kept;
  std::size_t n = 0;
  for (const auto& entry : Listed()) {
    const std::string day = Stamp(static_cast<std::time_t>(entry.time), "%Y%m%d");
    const bool recent_day = now - entry.time < static_cast<std::int64_t>(kKeepDays) * 24 * 3600;
    bool keep = n++ < kKeepNewest;
    if (recent_day && !day_kept[day]) keep = day_kept[day] = true;
    if (!keep) {
      std::error_code ignored;
      fs::remove(BackupDir() / entry.name, ignored);
    }
  }
}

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

// A name from the folder's listing, never a path of the caller's choosing.
std::optional<fs::path> ListedFile(const std::string& name) {
  for (const auto& entry : Listed())
    if (entry.name == name) return BackupDir() / entry.name;
  return std::nullopt;
}

// Tells every activity's judges and big screen to reload: what they show may all have changed.
void EveryoneRefresh() {
  auto conn = store::CurrentConnection();
  if (!conn) return;
  std::vector<std::string> activities;
  {
    store::Statement st(**conn, "SELECT id FROM kt_active");
    if (!st.Ok()) return;
    while (st.Step() == SQLITE_ROW) activities.push_back(st.Text(0));
  }
  for (const auto& acid : activities) NoticeRefersh(acid);
}

}  // namespace

bool AutoBackup(std::string_view reason) {
  std::lock_guard lock(g_backup_mutex);
  std::error_code ignored;
  fs::create_directories(BackupDir(), ignored);
  const auto now = std::chrono::system_clock::now();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::string name = Stamp(std::chrono::system_clock::to_time_t(now), "%Y%m%d-%H%M%S") + "-" +
                           (millis < 100 ? (millis < 10 ? "00" : "0") : "") + std::to_string(millis) + "-" +
                           std::string(reason) + ".db";
  if (auto done = store::BackupTo(BackupDir() / name); !done) {
    LogError(done.error());
    return false;
  }
  Rotate();
  return true;
}

bool SafetyBackup(http::Context& ctx, std::string_view reason) {
  if (AutoBackup(reason)) return true;
  http::wrongReturn(ctx, kBackupFailed, nullptr, -1);
  return false;
}

void PeriodicBackup() {
  const auto now = store::Now();
  const auto last = g_last_periodic.load();
  if (store::LastScoreWrite() <= last || now - last < kPeriodSeconds) return;
  g_last_periodic = now;
  AutoBackup("scoring");
}

void Backup::Download(http::Context& ctx) {
  std::error_code ignored;
  fs::create_directories(BackupDir(), ignored);
  // A hidden name: the listing never shows a download in the making.
  const fs::path file = BackupDir() / (".download-" + std::to_string(store::Now()) + "-" +
                                       std::to_string(reinterpret_cast<std::uintptr_t>(&ctx)) + ".db");
  auto done = store::BackupTo(file);
  auto bytes = done ? ReadAll(file) : std::nullopt;
  fs::remove(file, ignored);
  if (!done) return http::wrongReturn(ctx, done.error(), nullptr, -1);
  if (!bytes) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  SendDatabase(ctx, std::move(*bytes), "grade-" + Stamp(std::time(nullptr), "%Y%m%d-%H%M%S") + ".db");
}

void Backup::GetList(http::Context& ctx) {
  boost::json::array list;
  for (const auto& entry : Listed())
    list.push_back(boost::json::object{{"name", entry.name}, {"size", entry.size}, {"time", entry.time}});
  const auto count = static_cast<std::int64_t>(list.size());
  http::okReturn(ctx, std::move(list), count);
}

void Backup::File(http::Context& ctx) {
  const std::string name = http::GetParams(ctx, "name");
  if (!Require(ctx, name, "name不能为空")) return;
  auto file = ListedFile(name);
  if (!file) return http::wrongReturn(ctx, "备份不存在", nullptr, -1);
  auto bytes = ReadAll(*file);
  if (!bytes) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  SendDatabase(ctx, std::move(*bytes), name);
}

void Backup::Restore(http::Context& ctx) {
  // Scratch files beside the database, hidden: the backup folder may be the thing that fails.
  std::error_code ignored;
  const std::string stem = DataDir() / (".restore-" + std::to_string(store::Now()) + "-" +
                                          std::to_string(reinterpret_cast<std::uintptr_t>(&ctx)));
  const fs::path candidate = stem + ".db", fresh = stem + "-fresh.db";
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
  if (!name.empty()) {
    source = "备份 " + name;
    auto file = ListedFile(name);
    if (!file) return http::wrongReturn(ctx, "备份不存在", nullptr, -1);
    fs::copy_file(*file, candidate, fs::copy_options::overwrite_existing, ignored);
    if (ignored) return http::wrongReturn(ctx, "备份读取失败", nullptr, -1);
  } else {
    const http::FormFile* upload = ctx.File("file");
    if (!upload) return http::wrongReturn(ctx, "未找到上传文件: file", nullptr, -1);
    source = "上传文件 " + upload->filename;
    std::ofstream out(candidate, std::ios::binary);
    out.write(upload->data.data(), static_cast<std::streamsize>(upload->data.size()));
    if (!out.flush()) return http::wrongReturn(ctx, "备份保存失败", nullptr, -1);
  }
  if (auto prepared = store::PrepareRestore(candidate, TemplateDatabasePath(), fresh); !prepared) {
    LogError(prepared.error());
    return http::wrongReturn(ctx, prepared.error(), nullptr, -1);
  }
  if (!SafetyBackup(ctx, "before-restore")) return;
  auto row = store::GradeAudit{.actor = SignedInOrganiser(ctx) ? "organiser" : "event-pc",
                               .terminal = ctx.RemoteAddress(),
                               .action = "restored",
                               .reason = "恢复自" + source};
  if (const std::string reason = http::PostParams(ctx, "reason"); !reason.empty()) row.reason += "；" + reason;
  if (auto restored = store::RestoreFrom(fresh, row); !restored) {
    LogError(restored.error());
    return http::wrongReturn(ctx, restored.error(), nullptr, -1);
  }
  EveryoneRefresh();
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
