// Backups of the one database, as one service: consistent copies taken while judges keep scoring
// (SQLite's online backup, never a plain file copy), the automatic backups in the data directory's backup/
// folder (their names, listing and rotation, and the periodic policy), and a restore that replaces the
// live database's contents in one step. The management routes and the timer only call it.
#pragma once

#include <boost/system/result.hpp>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/audit.hpp"
#include "store/database.hpp"

namespace grade::store {

// Copies the database as it is at one moment into a new file (replaced if it exists).
boost::system::result<void, std::string> BackupTo(const std::filesystem::path& file);

// Checks a file offered for a restore and builds `fresh` from it: a copy of the template database
// (`template_file`) holding the rows of the offered file's tables, and nothing else of it. The offered
// file must be an SQLite database whose integrity check passes, of this program (its version no newer
// than this program's), whose tables have every column of the template's; it is brought to the current
// version first (it is changed, so pass a copy). Nothing in the offered file's schema runs: no trigger,
// no view, no function with side effects. Table and column names come from the template only; values are
// bound.
boost::system::result<void, std::string> PrepareRestore(const std::filesystem::path& offered,
                                                        const std::filesystem::path& template_file,
                                                        const std::filesystem::path& fresh);

// Replaces the live database with a prepared file, in one step that other writers wait for (they never
// see half of it): the live audit trail's rows newer than the file's own newest come along, and `restored`
// (its time set now) is appended, so that a restore never hides what was changed since the copy.
boost::system::result<void, std::string> RestoreFrom(const std::filesystem::path& fresh, const GradeAudit& restored);

// The Unix time of the last batch of judges' scores stored; 0 before any.
std::int64_t LastScoreWrite();
void NoteScoreWrite();

// The automatic backups' folder: backup/ in the data directory.
std::filesystem::path BackupDir();

// A local time as text by strftime's format.
std::string LocalStamp(std::time_t t, const char* format);

struct BackupEntry {
  std::string name;
  std::uintmax_t size = 0;
  std::int64_t time = 0;  // Unix seconds of its last write
};

// The folder's backups, newest first. Only plain files named as this service names them count.
std::vector<BackupEntry> ListBackups();
// A backup by its listed name, never a path of the caller's choosing.
std::optional<std::filesystem::path> ListedBackup(std::string_view name);

// Takes an automatic backup into the folder, named by time and reason, and rotates the folder (the
// newest 20, and the newest of each day for 14 days). One at a time: a rotation never races a backup
// being written.
boost::system::result<void, std::string> TakeBackup(std::string_view reason);

// The periodic policy: takes a backup when scores were stored since the last one and five minutes have
// passed; none when it is not due.
std::optional<boost::system::result<void, std::string>> TakePeriodicBackup();

}  // namespace grade::store
