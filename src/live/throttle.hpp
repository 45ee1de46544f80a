// Pushes that follow changes at a bounded rate: push(key) runs on the throttle's own thread for each
// followed key marked changed, never sooner than the interval after the previous push of that key, and every change
// marked before a push is shown by it (a change while a push is due joins that push).
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

namespace grade::live {

class Throttle {
 public:
  Throttle(std::chrono::milliseconds interval, std::function<void(const std::string& key)> push);
  ~Throttle();  // stops the thread; pushes still due are dropped
  Throttle(const Throttle&) = delete;
  Throttle& operator=(const Throttle&) = delete;

  // From now on the key's changes are pushed; until then they are dropped (nobody has asked for them).
  void Follow(std::string_view key);
  void Changed(std::string_view key);

 private:
  void Run();

  const std::chrono::milliseconds interval_;
  const std::function<void(const std::string&)> push_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> due_;   // guarded by mutex_
  std::map<std::string, std::chrono::steady_clock::time_point, std::less<>> last_;  // guarded by mutex_
  std::set<std::string, std::less<>> followed_;                                     // guarded by mutex_
  bool stopping_ = false;                                                           // guarded by mutex_
  std::thread thread_;
};

}  // namespace grade::live
