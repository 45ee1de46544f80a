// Group commit of what the live side stores: one thread stores everything pending in one transaction
// (each judge's score in its own savepoint, the audience's votes beside them) and only then reports each
// outcome, so every score and vote is durable before its push while the disk is synced once per batch
// rather than once per score. A crowd's votes ride in the judges' batches and cost them no sync of
// their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "store/audience.hpp"
#include "store/grade_log.hpp"

namespace grade::live {

class ScoreWriter {
 public:
  // Runs on the writer's thread after the batch holding the score has committed (or failed). replayed:
  // the score's id had been applied before, and the record is the one stored then (nothing was written).
  using Done = std::function<void(store::DbResult<store::GradeLog>, bool replayed)>;
  using VoteDone = std::function<void(store::DbResult<void>)>;

  // Taken into one transaction at most.
  static constexpr std::size_t kBatchLimit = 1024;
  static constexpr std::size_t kVoteBatchLimit = 4096;
  // Votes go into a batch at most this often. Every vote's rows make its commit write and sync more
  // pages; gathered, a crowd's votes slow a few of the judges' commits a second instead of every one. A
  // phone's receipt waits at most this long (plus the commit); a lone vote goes at once.
  static constexpr auto kVoteInterval = std::chrono::milliseconds(250);

  ScoreWriter();
  // Stores and reports what is still pending, then stops.
  ~ScoreWriter();
  ScoreWriter(const ScoreWriter&) = delete;
  ScoreWriter& operator=(const ScoreWriter&) = delete;

  // Never waits for the disk: the score (or vote) joins the next batch.
  void Submit(store::ScoreEntry entry, Done done);
  void SubmitVote(store::Vote vote, VoteDone done);

 private:
  struct Pending {
    store::ScoreEntry entry;
    Done done;
  };
  struct PendingVote {
    store::Vote vote;
    VoteDone done;
  };
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<Pending> pending_;          // guarded by mutex_
  std::vector<PendingVote> votes_;        // guarded by mutex_
  bool stopping_ = false;                 // guarded by mutex_
  std::thread thread_;
};

}  // namespace grade::live
