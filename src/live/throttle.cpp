#include "live/throttle.hpp"

#include <algorithm>

namespace grade::live {

Throttle::Throttle(std::chrono::milliseconds interval, std::function<void(const std::string& key)> push)
    : interval_(interval), push_(std::move(push)), thread_([this] { Run(); }) {}

Throttle::~Throttle() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void Throttle::Follow(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!followed_.contains(key)) followed_.emplace(key);
}

void Throttle::Changed(std::string_view key) {
  std::lock_guard lock(mutex_);
  if (!followed_.contains(key)) return;
  if (due_.contains(key)) return;  // the push on its way shows this change too
  auto at = std::chrono::steady_clock::now();
  if (auto last = last_.find(key); last != last_.end()) at = std::max(at, last->second + interval_);
  due_.emplace(std::string(key), at);
  wake_.notify_one();
}

void Throttle::Run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (due_.empty()) {
      wake_.wait(lock);
      continue;
    }
    auto next = std::min_element(due_.begin(), due_.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto now = std::chrono::steady_clock::now();
    if (now < next->second) {
      wake_.wait_until(lock, next->second);
      continue;
    }
    auto key = next->first;
    due_.erase(next);
    last_.insert_or_assign(key, now);
    lock.unlock();
    push_(key);
    lock.lock();
  }
}

}  // namespace grade::live
