/*
 * Submit queues a vote and its callback at the same index of two vectors, and the single writer
 * thread takes both in step, stores the batch and then calls each callback with its own result.
 * The lock is held only for the queues, so submitting goes on during a store. Callbacks run on the
 * writer thread, and a slow one delays the next batch.
 */
#include "live/vote_writer.hpp"

#include <algorithm>
#include <iterator>

#include "host/log.hpp"
#include "store/database.hpp"

namespace grade::live {

VoteWriter::VoteWriter() : thread_([this] { Run(); }) {}

VoteWriter::~VoteWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void VoteWriter::Submit(store::Vote vote, Done done) {
  {
    std::lock_guard lock(mutex_);
    votes_.push_back(std::move(vote));
    done_.push_back(std::move(done));
  }
  wake_.notify_one();
}

void VoteWriter::Run() {
  std::vector<store::Vote> votes;
  std::vector<Done> done;
  // One interval in the past, so the first vote after the start is not held back.
  auto last = std::chrono::steady_clock::now() - kCommitInterval;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !votes_.empty(); });
      // Reached with an empty queue only when stopping, so votes still pending at shutdown are
      // stored first.
      if (votes_.empty()) return;
      // The batch gathers until the interval since the last commit is over (or the writer stops).
      wake_.wait_until(lock, last + kCommitInterval, [this] { return stopping_; });
      last = std::chrono::steady_clock::now();
      // With 5000 votes waiting, 4096 go now and 904 stay queued for the next round.
      const auto take = std::min(votes_.size(), kBatchLimit);
      votes.assign(std::make_move_iterator(votes_.begin()), std::make_move_iterator(votes_.begin() + take));
      done.assign(std::make_move_iterator(done_.begin()), std::make_move_iterator(done_.begin() + take));
      votes_.erase(votes_.begin(), votes_.begin() + take);
      done_.erase(done_.begin(), done_.begin() + take);
    }
    std::vector<store::DbResult<void>> results;
    try {
      std::lock_guard turn(store::WriterTurn());
      results = store::Audience::StoreVotes(votes);
    } catch (...) {
      Recover();
    }
    // After an exception results is empty; filling it gives every vote an error and keeps
    // results[i] below in range.
    if (results.size() != votes.size()) results.assign(votes.size(), store::DbError(SQLITE_ERROR, "the vote batch failed"));
    for (std::size_t i = 0; i < done.size(); ++i) {
      try {
        done[i](std::move(results[i]));
      } catch (...) {
        Recover();  // one report's fault must not keep the others waiting
      }
    }
  }
}

}  // namespace grade::live
