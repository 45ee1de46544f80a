// Pushes that follow changes at a bounded rate: push(key) runs on the executor (the I/O threads) for each
// followed key marked changed, never sooner than the interval after the previous push of that key, and
// every change marked before a push is shown by it (a change while a push is due joins that push). A timer
// per due key waits on the executor; no thread of its own.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace grade::live {

class Throttle {
 public:
  Throttle(boost::asio::any_io_executor executor, std::chrono::milliseconds interval,
           std::function<void(const std::string& key)> push);
  // No push starts after this, and one under way finishes first; pushes still due are dropped.
  ~Throttle();
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // From now on the key's changes are pushed; until then they are dropped (nobody has asked for them).
  void Follow(std::string_view key);
  void Changed(std::string_view key);

 private:
  // What the timers' handlers share with the throttle: they may outlive it, waiting in the executor.
  struct Shared {
    Shared(std::chrono::milliseconds interval, std::function<void(const std::string&)> push)
        : interval(interval), push(std::move(push)) {}

    const std::chrono::milliseconds interval;
    const std::function<void(const std::string&)> push;
    std::mutex mutex;
    std::condition_variable idle;
    std::set<std::string, std::less<>> due;                                          // guarded by mutex
    std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last;  // guarded by mutex
    std::set<std::string, std::less<>> followed;                                     // guarded by mutex
    bool stopped = false;                                                            // guarded by mutex
    int running = 0;                                                                 // guarded by mutex

    void Fire(const std::string& key);
  };

  boost::asio::any_io_executor executor_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace grade::live
