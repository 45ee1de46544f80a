// The primary's queue of numbered changes: order, holes, bounds and the waiters of the long poll.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "standby/feed.hpp"
#include "standby/frames.hpp"

namespace grade::standby {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint64_t> Numbers(const Feed::Batch& batch) {
  std::vector<std::uint64_t> numbers;
  for (const auto& change : batch.changes) numbers.push_back(change.number);
  return numbers;
}

TEST(Feed, ChangesPublishedOutOfOrderComeOutInCommitOrder) {
  Feed feed;
  const auto a = feed.Take(), b = feed.Take(), c = feed.Take();
  feed.Publish(c, "c");
  feed.Publish(b, "b");
  EXPECT_EQ(feed.Head(), 0u);  // nothing past the hole at a
  int woken = 0;
  feed.WhenPast(0, [&] { ++woken; });
  EXPECT_EQ(woken, 0);
  feed.Publish(a, "a");
  EXPECT_EQ(woken, 1);
  auto batch = feed.After(feed.Instance(), 0, 1 << 20);
  ASSERT_TRUE(batch);
  EXPECT_EQ(Numbers(*batch), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(*batch->changes[1].changeset, "b");
  // A batch holds at least one change, however large, and stops at the byte bound after that.
  batch = feed.After(feed.Instance(), 0, 1);
  EXPECT_EQ(Numbers(*batch), (std::vector<std::uint64_t>{1}));
  // Nothing new yet: an empty batch, not a refusal.
  batch = feed.After(feed.Instance(), 3, 1 << 20);
  ASSERT_TRUE(batch);
  EXPECT_TRUE(batch->changes.empty());
}

TEST(Feed, AFollowerOfAnotherInstanceOrBehindTheBoundCopiesAgain) {
  Feed feed(FeedLimits{.changes = 3, .bytes = 1 << 20, .hole = 2s});
  for (int i = 0; i < 5; ++i) feed.Publish(feed.Take(), "x");
  EXPECT_FALSE(feed.After(feed.Instance(), 1, 1 << 20));  // 2 was dropped
  EXPECT_EQ(Numbers(*feed.After(feed.Instance(), 2, 1 << 20)), (std::vector<std::uint64_t>{3, 4, 5}));
  EXPECT_FALSE(feed.After("another", 4, 1 << 20));
  EXPECT_FALSE(feed.After(feed.Instance(), 9, 1 << 20));  // ahead of the primary: not this history
  const auto before = feed.Instance();
  feed.Restart();
  EXPECT_NE(feed.Instance(), before);
  EXPECT_FALSE(feed.After(before, 5, 1 << 20));
  EXPECT_TRUE(feed.After(feed.Instance(), 5, 1 << 20));
}

TEST(Feed, AHoleThatNeverFillsStartsANewInstance) {
  Feed feed(FeedLimits{.changes = 100, .bytes = 1 << 20, .hole = 1ms});
  const auto lost = feed.Take();  // a commit that failed after taking its number
  (void)lost;
  const auto before = feed.Instance();
  feed.Publish(feed.Take(), "a");
  std::this_thread::sleep_for(5ms);
  feed.Publish(feed.Take(), "b");
  EXPECT_NE(feed.Instance(), before);
  EXPECT_EQ(feed.Head(), 3u);
}

TEST(Frames, RoundTripAndTruncation) {
  std::vector<Change> changes{{1, 1700000000000, std::make_shared<const std::string>("ab")},
                              {2, 5, std::make_shared<const std::string>(std::string("\0\xff", 2))},
                              {3, 6, std::make_shared<const std::string>("")}};
  const auto bytes = EncodeChanges(changes);
  auto decoded = DecodeChanges(bytes);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->size(), 3u);
  EXPECT_EQ((*decoded)[0].committed_ms, 1700000000000);
  EXPECT_EQ(*(*decoded)[1].changeset, std::string("\0\xff", 2));
  for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
    auto partial = DecodeChanges(std::string_view(bytes).substr(0, cut));
    if (partial) EXPECT_LT(partial->size(), 3u) << cut;  // whole frames only, never a short changeset
  }
}

}  // namespace
}  // namespace grade::standby
