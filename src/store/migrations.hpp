// The schema's version history: every database this program opens is brought to the current version by
// numbered steps, each in one transaction, and the template database is made at that version.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

#include "store/database.hpp"

namespace grade::store {

// The version this program's schema is at (PRAGMA user_version of the template database).
int SchemaVersion();

// The two columns start-up adds to every database after the steps, as the first builds did (the template
// lacks them). Each fails harmlessly once its column exists.
inline constexpr std::string_view kStartupColumns[] = {
    "ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''",
    "ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''",
};

// Applies every step past the database's version, in order, each step and its new version in one
// transaction. A database of a newer version than this program knows is refused and left untouched.
// Returns the version the database was at.
boost::system::result<int, std::string> Migrate(Connection& conn);

}  // namespace grade::store
