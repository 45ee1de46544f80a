// Backups of the one database: consistent copies taken while judges keep scoring (SQLite's online backup,
// never a plain file copy), and a restore that replaces the live database's contents in one step.
#pragma once

#include <boost/system/result.hpp>

#include <filesystem>
#include <string>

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

}  // namespace grade::store
