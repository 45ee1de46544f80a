/*
 * Changed sets one timer for a followed key and records it in due; when the timer ends, Fire
 * clears that mark and runs the push outside the lock. The destructor and Fire meet through
 * stopped and running, both in the shared block that the handlers keep alive.
 */
#include "live/throttle.hpp"

#include <boost/asio/steady_timer.hpp>

#include <algorithm>

#include "host/log.hpp"

namespace grade::live {

Throttle::Throttle(boost::asio::any_io_executor executor, std::chrono::milliseconds interval,
                   std::function<void(const std::string& key)> push)
    : executor_(std::move(executor)), shared_(std::make_shared<Shared>(interval, std::move(push))) {}

Throttle::~Throttle() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopped = true;
  // Destroying the throttle from inside its own push would wait here for ever, since that push is
  // still counted in running.
  shared_->idle.wait(lock, [this] { return shared_->running == 0; });
}

void Throttle::Follow(std::string_view key) {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->followed.contains(key)) shared_->followed.emplace(key);
}

void Throttle::Changed(std::string_view key) {
  std::chrono::steady_clock::time_point at;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped || !shared_->followed.contains(key)) return;
    if (shared_->due.contains(key)) return;  // the push on its way shows this change too
    at = std::chrono::steady_clock::now();
    // With an interval of 200 ms and a push 50 ms ago, the timer is set 150 ms ahead; after a
    // longer pause it is due at once.
    if (auto last = shared_->last.find(key); last != shared_->last.end()) at = std::max(at, last->second + shared_->interval);
    shared_->due.emplace(key);
  }
  auto timer = std::make_shared<boost::asio::steady_timer>(executor_, at);
  // The handler holds the timer itself, as destroying a timer cancels its wait.
  timer->async_wait([shared = shared_, timer, key = std::string(key)](const boost::system::error_code&) {
    shared->Fire(key);
  });
}

void Throttle::Shared::Fire(const std::string& key) {
  {
    std::lock_guard lock(mutex);
    // Cleared before the push, so a change arriving while the push runs sets a new timer and is
    // not lost.
    due.erase(key);
    if (stopped) return;
    last.insert_or_assign(key, std::chrono::steady_clock::now());
    ++running;
  }
  // A push that throws is logged and the others go on: the I/O thread, and the process, stay up.
  try {
    push(key);
  } catch (...) {
    Recover();
  }
  std::lock_guard lock(mutex);
  --running;
  idle.notify_all();
}

}  // namespace grade::live
