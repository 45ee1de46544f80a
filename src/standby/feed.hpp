// The primary's numbered changes: each committed write transaction's changeset, kept in memory in commit
// order for the followers to fetch. Bounded: a follower that falls behind what is kept takes a new copy.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace grade::standby {

struct Change {
  std::uint64_t number = 0;
  std::int64_t committed_ms = 0;  // this machine's clock
  std::shared_ptr<const std::string> changeset;
};

struct FeedLimits {
  std::size_t changes = 20000;
  std::size_t bytes = std::size_t{64} << 20;
  // A number taken at a commit that never published (the commit failed after its lock) leaves a hole;
  // past this the feed starts a new instance and every follower copies again.
  std::chrono::milliseconds hole = std::chrono::seconds(2);
};

class Feed {
 public:
  explicit Feed(FeedLimits limits = {});
  static Feed& Get();

  // The numbering's identity: a follower of another instance (a restart, a restore) copies again.
  std::string Instance() const;
  // The next number, taken inside a commit while its write lock is held, so numbers follow commit order.
  std::uint64_t Take();
  // The highest number taken so far (0 before any).
  std::uint64_t Taken() const;
  void Publish(std::uint64_t number, std::string changeset);
  // Everything committed so far was replaced outside the feed (a restore): a new instance.
  void Restart();

  // The highest number below which nothing is missing.
  std::uint64_t Head() const;
  struct Batch {
    std::string instance;
    std::uint64_t head = 0;
    std::vector<Change> changes;
  };
  // The changes after `after` of `instance`, at most max_bytes of changesets (at least one change); no
  // value when the follower must copy again (another instance, or `after` older than what is kept).
  std::optional<Batch> After(const std::string& instance, std::uint64_t after, std::size_t max_bytes);
  // Calls `ready` (on the publishing thread, or at once) when the head passes `after`.
  void WhenPast(std::uint64_t after, std::function<void()> ready);

 private:
  void NewInstanceLocked();
  void AdvanceLocked(std::vector<std::function<void()>>& ready);

  FeedLimits limits_;
  mutable std::mutex mutex_;
  std::string instance_;
  std::uint64_t taken_ = 0;
  std::uint64_t head_ = 0;         // highest contiguous number published
  std::uint64_t first_kept_ = 1;   // number of kept_.front()
  std::vector<Change> kept_;       // contiguous, from first_kept_; trimmed from the front in bulk
  std::size_t kept_from_ = 0;      // kept_[kept_from_] is first_kept_
  std::size_t kept_bytes_ = 0;
  std::map<std::uint64_t, Change> waiting_;  // published past a hole
  std::chrono::steady_clock::time_point hole_since_{};
  std::multimap<std::uint64_t, std::function<void()>> waiters_;
};

}  // namespace grade::standby
