/*
 * Runs queued jobs in order on one thread: TrySubmit and the destructor change the shared state
 * under the mutex, then wake Run.
 */
#include "host/serial_worker.hpp"

#include "host/log.hpp"

namespace grade {

SerialWorker::SerialWorker(std::size_t queue_limit) : queue_limit_(queue_limit), thread_([this] { Run(); }) {}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  thread_.join();
}

bool SerialWorker::TrySubmit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || jobs_.size() >= queue_limit_) return false;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
  return true;
}

void SerialWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before the queue is touched, so a stop wins over waiting jobs.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      // Runs with the mutex released, so TrySubmit need not wait for a slow job.
      job();
    } catch (...) {
      Recover();
    }
  }
}

}  // namespace grade
