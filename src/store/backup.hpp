// Backups of the one database: consistent copies taken while judges keep scoring (SQLite's online backup,
// never a plain file copy), and a restore that replaces the live database's contents in one step.
#pragma once

#include <boost/system/result.hpp>

#include <filesystem>
#include <string>

#include "store/database.hpp"

namespace grade::store {

// Copies the database as it is at one moment into a new file (replaced if it exists).
boost::system::result<void, std::string> BackupTo(const std::filesystem::path& file);

// Checks a file offered for a restore and brings it to the current schema version: an SQLite database
// whose integrity check passes, with this program's tables, of a version it knows. The file is changed
// (migrated) only when it passes.
boost::system::result<void, std::string> PrepareRestore(const std::filesystem::path& file);

// Replaces the live database's contents with those of a prepared file, in one step that other writers
// wait for (they never see half of it).
boost::system::result<void, std::string> RestoreFrom(const std::filesystem::path& file);

// The Unix time of the last batch of judges' scores stored; 0 before any.
std::int64_t LastScoreWrite();
void NoteScoreWrite();

}  // namespace grade::store
