// Backups of the database: downloaded at any moment, taken automatically before destructive changes and
// while judges score, listed, and restored without a restart.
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
  // migrated when older, the current database backed up first, then every screen told to reload.
  static void Restore(http::Context& ctx);
};

// Takes an automatic backup into the data directory's backup/ folder, named by time and reason, and
// rotates the folder (the newest 20, and the newest of each day for 14 days). Failures are logged only:
// the change it precedes goes ahead.
void AutoBackup(std::string_view reason);

// Takes the periodic backup when scores were stored since the last one and five minutes have passed.
void PeriodicBackup();

}  // namespace grade::manage
