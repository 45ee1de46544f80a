// The schema's version history: every database this program opens is brought to the current version by
// numbered steps, each in one transaction, and the template database is made at that version.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <string_view>
#include <vector>

#include "store/database.hpp"

namespace grade::store {

// The version this program's schema is at (PRAGMA user_version of the template database).
int SchemaVersion();

// The two style-sheet columns of kt_ev_grade_setting are added after the steps, not by one: the first
// builds added them at every start, so databases in the field have them whatever their version, and the
// template lacks them. Adds each one the database lacks; the statements run are returned (none when both
// are there).
DbResult<std::vector<std::string>> AddStyleSheetColumns(Connection& conn);

// Applies every step past the database's version, in order, each step and its new version in one
// transaction. A database of a newer version than this program knows is refused and left untouched.
// Returns the version the database was at.
boost::system::result<int, std::string> Migrate(Connection& conn);

}  // namespace grade::store
