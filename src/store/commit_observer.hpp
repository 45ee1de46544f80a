// A watcher of every connection of the process's database and of each write it commits, for whatever
// must follow the writes as they happen (a standby PC). Set once at start, before the database opens.
#pragma once

#include <sqlite3.h>

namespace grade::store {

class CommitObserver {
 public:
  virtual ~CommitObserver() = default;
  // A connection of the process's handle has opened, on the thread that will use it.
  virtual void Opened(sqlite3* db) = 0;
  // Any connection is about to close (one the observer never saw opened too).
  virtual void Closing(sqlite3* db) = 0;
  // Inside a write transaction's commit, its write lock still held: commits arrive here in their order.
  // Must not use the connection.
  virtual void Committing(sqlite3* db) = 0;
  // After that commit, its lock released, on the committing thread: the connection may be read.
  virtual void Committed(sqlite3* db) = 0;
  // The database's contents were replaced outside SQL statements (a restore's page copy).
  virtual void Replaced() = 0;
};

void SetCommitObserver(CommitObserver* observer);

// Writes refused on every connection of the process's handle (a standby, or a primary that was taken
// over): each connection reads the setting at its next use.
void RefuseWrites(bool refuse);
bool WritesRefused();

}  // namespace grade::store
