// One thread of its own for slow work (hashing a passphrase), behind a short queue: a job that finds the
// queue full is refused at once, so a burst of requests is answered "busy" instead of piling up.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace grade {

class SerialWorker {
 public:
  explicit SerialWorker(std::size_t queue_limit);
  // Finishes the job under way; jobs still waiting are dropped without running.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  // Queues the job; false (and the job dropped) when queue_limit jobs wait already. A job runs on the
  // worker's thread; a fault in it is logged and the worker goes on.
  bool TrySubmit(std::function<void()> job);

 private:
  void Run();

  const std::size_t queue_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;  // guarded by mutex_
  bool stopping_ = false;                   // guarded by mutex_
  std::thread thread_;                      // last: starts once the rest is ready
};

}  // namespace grade
