// Records each write transaction committed on the process's database as a changeset (SQLite's session
// extension) and publishes it, numbered in commit order, to the feed. Installed before the database opens.
#pragma once

namespace grade::standby {

void RecordCommits();

}  // namespace grade::standby
