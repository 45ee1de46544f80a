// The backup routes: the database downloaded at any moment, the automatic backups (store/backup.hpp)
// listed, fetched and restored without a restart, and the backup that guards a destructive change.
#pragma once

#include <string_view>

#include "http/context.hpp"

namespace grade::manage {

struct Backup {
  // The database as it is now, as a download.
  static void Download(http::Context& ctx);
  // The automatic backups, newest first: name, size in bytes, time (Unix seconds).
  static void GetList(http::Context& ctx);
  // One automatic backup by its listed name.
  static void File(http::Context& ctx);
  // Restores an uploaded database (multipart field "file") or an automatic backup by "name": checked,
  // migrated when older, its rows copied into a fresh database made from the template, the current
  // database backed up first, the audit trail kept with a "restored" row, then every screen told to reload.
  static void Restore(http::Context& ctx);
};

// What a change answers when its safety backup failed: it was not made.
inline constexpr std::string_view kBackupFailed = "备份失败，未执行";

// The backup that guards a clear, delete, import or restore (store::TakeBackup): false, with the failure
// logged and kBackupFailed answered, when it failed; the change must not go ahead then.
bool SafetyBackup(http::Context& ctx, std::string_view reason);

}  // namespace grade::manage
