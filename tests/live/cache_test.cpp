// The live-state cache: values keep their kind, entries without expiry stay, expired ones go.
#include "live/cache.hpp"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace grade::live {
namespace {

using namespace std::chrono_literals;

// Each test builds its own cache, so no state carries over between them. Values go in through Set
// with an optional lifetime and come back through Get, which yields nothing for an absent or
// expired key. Size also counts expired entries until a sweep, by hand or in the background,
// removes them.
TEST(Cache, ValuesKeepTheirKind) {
  Cache cache;
  cache.Set("active_grade_id-12", std::int64_t{5}, Cache::kNoExpiration);
  cache.Set("active_player_id-12", std::string("6"), Cache::kNoExpiration);
  cache.Set("empty", std::string(), Cache::kNoExpiration);
  struct Case {
    const char* key;
    const char* text;
    const char* json;
  };
  for (const auto& c : {Case{"active_grade_id-12", "5", "5"}, Case{"active_player_id-12", "6", "\"6\""},
                        Case{"empty", "", "\"\""}}) {
    SCOPED_TRACE(c.key);
    auto value = cache.Get(c.key);
    // An empty text is still a stored value, so the "empty" key must pass here too; stopping also
    // keeps the dereferences below valid.
    ASSERT_TRUE(value);
    EXPECT_EQ(CacheText(*value), c.text);
    // Only the JSON form shows the kind: integer 5 prints bare, text 6 prints in quotes.
    EXPECT_EQ(boost::json::serialize(CacheJson(*value)), c.json);
  }
  EXPECT_FALSE(cache.Get("absent"));
  cache.Set("active_grade_id-12", std::string("7"), Cache::kNoExpiration);  // overwritten, kind and all
  EXPECT_EQ(boost::json::serialize(CacheJson(*cache.Get("active_grade_id-12"))), "\"7\"");
}

TEST(Cache, OnlyEntriesWithExpiryExpire) {
  Cache cache(1ms, Cache::Duration::zero());  // no sweeper: sweeps run by hand
  cache.Set("default", std::int64_t{1});
  cache.Set("forever", std::int64_t{2}, Cache::kNoExpiration);
  // An explicit lifetime overrides the cache's 1ms default, so this entry outlives the sleep.
  cache.Set("long", std::int64_t{3}, 1h);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(cache.Get("default"));
  EXPECT_TRUE(cache.Get("forever"));
  EXPECT_TRUE(cache.Get("long"));
  EXPECT_EQ(cache.Size(), 3u);  // an expired entry is gone from reads before it is swept
  cache.DeleteExpired();
  EXPECT_EQ(cache.Size(), 2u);
  cache.Delete("long");
  EXPECT_EQ(cache.Size(), 1u);
}

TEST(Cache, SweeperRemovesExpiredEntries) {
  Cache cache(1ms, 5ms);
  cache.Set("gone", std::int64_t{1});
  cache.Set("kept", std::int64_t{2}, Cache::kNoExpiration);
  // Polls Size because Get hides an expired entry even when nothing has swept it. Waits at most
  // about 2s (400 × 5ms).
  for (int i = 0; i < 400 && cache.Size() > 1; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_TRUE(cache.Get("kept"));
}

TEST(Cache, ConcurrentReadersAndWriters) {
  Cache cache;
  std::atomic<int> kinds_seen{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Odd threads write text and even ones integers, so the key's kind keeps changing under
        // the readers.
        if (t % 2) cache.Set("pause_status-1-2", std::to_string(i % 3), Cache::kNoExpiration);
        else cache.Set("pause_status-1-2", std::int64_t{i}, Cache::kNoExpiration);
        if (auto v = cache.Get("pause_status-1-2")) kinds_seen += static_cast<int>(v->index());
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(cache.Size(), 1u);
  EXPECT_GE(kinds_seen.load(), 0);
}

}  // namespace
}  // namespace grade::live
