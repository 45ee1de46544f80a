// What the live side writes in one commit: the judges' scores and the audience's votes that arrived
// together, so that a crowd's votes add no sync of their own to the judges' path.
#pragma once

#include <span>
#include <vector>

#include "store/audience.hpp"
#include "store/grade_log.hpp"

namespace grade::store {

struct LiveBatchResult {
  std::vector<DbResult<GradeLog>> scores;  // one per score, in order
  std::vector<bool> replayed;              // one per score: its id had been applied before
  std::vector<DbResult<void>> votes;       // one per vote, in order
};

// Stores both in one transaction, each score and the votes in savepoints of their own: a failing score
// fails alone, a failing vote batch leaves the scores stored. When the commit fails, everything fails.
LiveBatchResult StoreLiveBatch(std::span<const ScoreEntry> scores, std::span<const Vote> votes);

}  // namespace grade::store
