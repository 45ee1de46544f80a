// A number that moves on with every committed write, so that what is derived from the database can be
// kept in memory and known to be still exact.
#pragma once

#include <cstdint>

namespace grade::store {

// Changes after every write committed on any connection of the process, after a restore and when the
// process's handle is replaced, and never goes back. Something derived from the database and kept with
// the value read before reading it is still exact while the value is the same. Read it outside any
// transaction. 0 when commits cannot be tracked (a connection not in WAL mode): keep nothing then.
std::uint64_t CommitGeneration();
// For writes that commit outside SQL statements (page copies): call once they are complete.
void NoteCommitted();
// Changes only with NoteCommitted (a restore, the handle replaced): the database may then hold anything,
// whatever a number kept in its rows says.
std::uint64_t ReplacedGeneration();

}  // namespace grade::store
