/*
 * Numbers commits and hands their changesets out in unbroken order. Take gives a number, Publish
 * brings its changeset, and changes that arrive past a gap wait until AdvanceLocked can join them
 * to kept_. After reads from kept_, and WhenPast leaves a callback for when there is more. One
 * mutex guards the changing state; callbacks run after it is released, because they may call back
 * into the feed.
 */
#include "standby/feed.hpp"

#include <openssl/rand.h>

#include <cstdio>

namespace grade::standby {

namespace {

std::int64_t CommitClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string RandomId() {
  unsigned char bytes[8] = {};
  RAND_bytes(bytes, sizeof bytes);
  char text[17] = {};
  for (int i = 0; i < 8; ++i) std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
  return text;
}

}  // namespace

Feed::Feed(FeedLimits limits) : limits_(limits), instance_(RandomId()) {}

Feed& Feed::Get() {
  static Feed feed;
  return feed;
}

std::string Feed::Instance() const {
  std::lock_guard lock(mutex_);
  return instance_;
}

std::uint64_t Feed::Take() {
  std::lock_guard lock(mutex_);
  return ++taken_;
}

std::uint64_t Feed::Taken() const {
  std::lock_guard lock(mutex_);
  return taken_;
}

std::uint64_t Feed::Head() const {
  std::lock_guard lock(mutex_);
  return head_;
}

void Feed::NewInstanceLocked() {
  instance_ = RandomId();
  kept_.clear();
  kept_from_ = 0;
  kept_bytes_ = 0;
  waiting_.clear();
  // Numbers taken but not yet published are given up: with taken_ 12 and head_ 9 the head jumps to
  // 12, and Publish then drops 10 to 12.
  head_ = taken_;
  first_kept_ = head_ + 1;
}

void Feed::Restart() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    NewInstanceLocked();
    for (auto& [number, call] : waiters_) ready.push_back(std::move(call));
    waiters_.clear();
  }
  for (auto& call : ready) call();
}

void Feed::AdvanceLocked(std::vector<std::function<void()>>& ready) {
  // With head_ 5 and 7 waiting, the arrival of 6 moves both 6 and 7 and leaves head_ at 7.
  for (auto it = waiting_.begin(); it != waiting_.end() && it->first == head_ + 1; it = waiting_.erase(it)) {
    kept_bytes_ += it->second.changeset->size();
    kept_.push_back(std::move(it->second));
    ++head_;
  }
  hole_since_ = waiting_.empty() ? std::chrono::steady_clock::time_point{} : hole_since_;
  // Oldest out first, past either bound; the vector is compacted once half of it is dropped.
  while (kept_.size() - kept_from_ > limits_.changes || kept_bytes_ > limits_.bytes) {
    // A single changeset larger than the byte bound is dropped as well, leaving first_kept_ at
    // head_ + 1. Batches already handed out hold their own reference to the bytes.
    kept_bytes_ -= kept_[kept_from_].changeset->size();
    kept_[kept_from_].changeset.reset();
    ++kept_from_;
    ++first_kept_;
  }
  if (kept_from_ > 0 && kept_from_ * 2 >= kept_.size()) {
    kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(kept_from_));
    kept_from_ = 0;
  }
  for (auto it = waiters_.begin(); it != waiters_.end() && it->first < head_; it = waiters_.erase(it))
    ready.push_back(std::move(it->second));
}

void Feed::Publish(std::uint64_t number, std::string changeset) {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    if (number <= head_) return;  // of an instance already given up
    waiting_[number] = Change{number, CommitClockMs(), std::make_shared<const std::string>(std::move(changeset))};
    AdvanceLocked(ready);
    if (!waiting_.empty()) {
      const auto now = std::chrono::steady_clock::now();
      // The age of a hole is looked at only when a change is published; no timer runs.
      if (hole_since_ == std::chrono::steady_clock::time_point{}) hole_since_ = now;
      else if (now - hole_since_ > limits_.hole) {
        NewInstanceLocked();
        for (auto& [n, call] : waiters_) ready.push_back(std::move(call));
        waiters_.clear();
      }
    }
  }
  for (auto& call : ready) call();
}

std::optional<Feed::Batch> Feed::After(const std::string& instance, std::uint64_t after, std::size_t max_bytes) {
  std::lock_guard lock(mutex_);
  // after + 1 is the first change wanted: with first_kept_ 6, after 5 is served and after 4 is
  // not. An after equal to head_ gives an empty batch.
  if (instance != instance_ || after + 1 < first_kept_ || after > head_) return std::nullopt;
  Batch batch{instance_, head_, {}};
  std::size_t bytes = 0;
  for (std::uint64_t n = after + 1; n <= head_; ++n) {
    const auto& change = kept_[kept_from_ + (n - first_kept_)];
    // The first change goes in whatever its size, or a follower could never get past a large one.
    if (!batch.changes.empty() && bytes + change.changeset->size() > max_bytes) break;
    bytes += change.changeset->size();
    batch.changes.push_back(change);
  }
  return batch;
}

void Feed::WhenPast(std::uint64_t after, std::function<void()> ready) {
  constexpr std::size_t kMaxWaiters = 256;
  {
    std::unique_lock lock(mutex_);
    if (after >= head_) {
      // A waiter whose request has already been answered (its time ran out) only costs a call: the
      // oldest go first past a bound.
      if (waiters_.size() >= kMaxWaiters) {
        // This callback runs although the head has not passed its number, so a callback must ask
        // After again rather than take the call as news.
        auto oldest = std::move(waiters_.begin()->second);
        waiters_.erase(waiters_.begin());
        waiters_.emplace(after, std::move(ready));
        lock.unlock();
        oldest();
        return;
      }
      waiters_.emplace(after, std::move(ready));
      return;
    }
  }
  ready();
}

}  // namespace grade::standby
