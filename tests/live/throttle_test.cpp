// Throttled pushes on the I/O context: a push that throws is logged, and the pushes after it still go out.
#include "live/throttle.hpp"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace grade::live {
namespace {

using namespace std::chrono_literals;

TEST(Throttle, APushThatThrowsEndsNothing) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });  // an exception out of a handler would end this test run
  std::mutex mutex;
  std::condition_variable pushed;
  std::vector<std::string> keys;
  auto throttle = std::make_unique<Throttle>(io.get_executor(), 1ms, [&](const std::string& key) {
    {
      std::lock_guard lock(mutex);
      keys.push_back(key);
    }
    pushed.notify_all();
    if (key == "boom") throw std::runtime_error("push failed");
  });
  for (const char* key : {"boom", "ok"}) throttle->Follow(key);
  auto wait_for = [&](std::size_t count) {
    std::unique_lock lock(mutex);
    return pushed.wait_for(lock, 30s, [&] { return keys.size() >= count; });
  };
  throttle->Changed("boom");
  ASSERT_TRUE(wait_for(1));
  throttle->Changed("ok");
  ASSERT_TRUE(wait_for(2));
  throttle->Changed("boom");  // the same key again, after its push threw
  ASSERT_TRUE(wait_for(3));
  throttle->Changed("ok");
  ASSERT_TRUE(wait_for(4));
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(keys, (std::vector<std::string>{"boom", "ok", "boom", "ok"}));
  }
  throttle.reset();
  work.reset();
  runner.join();
}

}  // namespace
}  // namespace grade::live
