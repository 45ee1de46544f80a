// Group commit of audience votes, as the judges' scores have it: one thread stores everything pending in
// one transaction and only then reports each vote, so a vote is durable before it is confirmed while
// thousands of phones cost one sync per batch.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "store/audience.hpp"

namespace grade::live {

class VoteWriter {
 public:
  using Done = std::function<void(store::DbResult<void>)>;
  static constexpr std::size_t kBatchLimit = 4096;
  // Commits at most this often: the judges' score writer shares the database's one write lock, and a
  // score that finds it taken waits a millisecond or more, so the votes of a crowd go in a few large
  // batches rather than many small ones. A phone waits up to this long for its receipt.
  static constexpr auto kCommitInterval = std::chrono::milliseconds(200);

  VoteWriter();
  ~VoteWriter();  // stores and reports what is pending, then stops
  VoteWriter(const VoteWriter&) = delete;
  VoteWriter& operator=(const VoteWriter&) = delete;

  void Submit(store::Vote vote, Done done);

 private:
  void Run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<store::Vote> votes_;  // guarded by mutex_
  std::vector<Done> done_;          // guarded by mutex_
  bool stopping_ = false;           // guarded by mutex_
  std::thread thread_;
};

}  // namespace grade::live
