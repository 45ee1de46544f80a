// The room hub with real connections: joins and moves come from the connections' own handlers, as in the
// live show; broadcasts come from this thread, as a management handler's notices do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/clients.hpp"
#include "ws/room_contain.hpp"
#include "ws_server.hpp"

namespace grade::ws::test {
namespace {

using grade::test::WsClient;
using namespace std::chrono_literals;
using Table = std::map<std::string, std::vector<std::string>>;

// Rooms of one test: names no other test uses, since the hub is the process's.
std::string Room(const std::string& name) {
  static std::atomic<int> next{0};
  static thread_local int test = 0;
  if (name.empty()) test = ++next;
  return "room-" + std::to_string(test) + "-" + name;
}

void Join(WsClient& client, const std::string& room, const std::string& id) {
  client.Send(R"({"route":{"class":"T","type":"join"},"room":")" + room + R"(","id":")" + id + "\"}");
  ASSERT_EQ(client.Read(), "joined");
}

std::optional<std::vector<std::string>> Members(const std::string& room) {
  auto table = NewRoomContain().Snapshot();
  auto it = table.find(room);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// The hub applies a close shortly after the connection ends; wait for it, bounded.
template <class Pred>
bool Eventually(Pred pred) {
  for (int i = 0; i < 500; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return pred();
}

class Hub : public ::testing::Test {
 protected:
  void SetUp() override { Room(""); }
  WsServer server_;
};

TEST_F(Hub, BroadcastReachesTheMembersOfItsRoomOnly) {
  WsClient a(server_.Port()), b(server_.Port()), c(server_.Port());
  Join(a, Room("one"), "a");
  Join(b, Room("one"), "b");
  Join(c, Room("two"), "c");
  EXPECT_TRUE(Broadcast(Room("nobody"), "lost"));  // dropped, and the hub goes on
  Broadcast(Room("one"), "to one");
  Broadcast(Room("two"), "to two");
  EXPECT_EQ(a.Read(), "to one");
  EXPECT_EQ(b.Read(), "to one");
  EXPECT_EQ(c.Read(), "to two");
  EXPECT_EQ(Members(Room("one")), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Members(Room("nobody")), std::nullopt);

  NewRoomContain().Single("b", Room("one"), MakeMessage("for b"));
  NewRoomContain().Single("a", Room("two"), MakeMessage("a is not in two"));
  Broadcast(Room("one"), "after");
  EXPECT_EQ(a.Read(), "after");
  EXPECT_EQ(b.Read(), "for b");
  EXPECT_EQ(b.Read(), "after");
}

TEST_F(Hub, MovedConnectionHearsOnlyItsNewRoom) {
  WsClient a(server_.Port()), b(server_.Port());
  Join(a, Room("old"), "a1");
  Join(b, Room("old"), "b");
  Join(a, Room("new"), "a2");
  Broadcast(Room("old"), "to old");
  Broadcast(Room("new"), "to new");
  EXPECT_EQ(a.Read(), "to new");
  EXPECT_EQ(b.Read(), "to old");
  EXPECT_EQ(Members(Room("new")), (std::vector<std::string>{"a2"}));

  // A room emptied by moving away stays in the table.
  Join(b, Room("new"), "b2");
  EXPECT_EQ(Members(Room("old")), std::vector<std::string>{});
  // Joining the same room again under a new id replaces the old membership.
  Join(a, Room("new"), "a3");
  EXPECT_EQ(Members(Room("new")), (std::vector<std::string>{"a3", "b2"}));
}

// Two moves before the hub has applied the first: each joins under its own ids, so the connection is not
// refused under its new id and ends up in the second room only.
TEST_F(Hub, QuickSecondMoveIsNotRefused) {
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    WsClient a(server_.Port());
    const std::string first = Room("first" + std::to_string(i)), second = Room("second" + std::to_string(i));
    a.Send(R"({"route":{"class":"T","type":"join"},"room":")" + first + R"(","id":"a1","room2":")" + second +
           R"(","id2":"a2"})");
    ASSERT_EQ(a.Read(), "joined");
    Broadcast(second, "to second");
    EXPECT_EQ(a.Read(), "to second");
    EXPECT_EQ(Members(second), std::vector<std::string>{"a2"});
    EXPECT_EQ(Members(first), std::vector<std::string>{});
  }
}

TEST_F(Hub, ClosedConnectionLeavesAndAnEmptiedRoomGoes) {
  WsClient a(server_.Port());
  {
    WsClient b(server_.Port());
    Join(a, Room("r"), "a");
    Join(b, Room("r"), "b");
  }
  ASSERT_TRUE(Eventually([] { return Members(Room("r")) == std::vector<std::string>{"a"}; }));
  Broadcast(Room("r"), "still here");
  EXPECT_EQ(a.Read(), "still here");

  a.Send(R"({"route":{"class":"T","type":"fault"}})");
  EXPECT_TRUE(a.WaitClosed());
  EXPECT_TRUE(Eventually([] { return !Members(Room("r")).has_value(); }));
}

// Member counts, for code that must not wait for the hub, follow joins, moves, refusals and closes, and a
// watcher hears every room whose membership changed for as long as its token is held.
TEST_F(Hub, MemberCountsFollowTheRoomsAndWatchersHearEachChange) {
  auto& hub = NewRoomContain();
  std::mutex mutex;
  std::map<std::string, int> heard;  // guarded by mutex
  auto token = hub.Watch([&](const std::string& room) {
    std::lock_guard lock(mutex);
    ++heard[room];
  });
  auto heard_of = [&](const std::string& room) {
    std::lock_guard lock(mutex);
    return heard[room];
  };
  WsClient a(server_.Port());
  Join(a, Room("r"), "a");
  {
    WsClient b(server_.Port());
    Join(b, Room("r"), "b");
    ASSERT_TRUE(Eventually([&] { return hub.Members(Room("r")) == 2; }));
    WsClient c(server_.Port());
    c.Send(R"({"route":{"class":"T","type":"join"},"room":")" + Room("r") + R"(","id":"b"})");
    EXPECT_EQ(c.Read(), "joined");
    EXPECT_EQ(c.Read(), R"({"code":-1,"count":0,"msg":"绑定 sender 失败","data":null,"route":{"class":"/","type":"/"}})");
    EXPECT_EQ(hub.Members(Room("r")), 2u);
    EXPECT_EQ(heard_of(Room("r")), 2);
  }
  ASSERT_TRUE(Eventually([&] { return hub.Members(Room("r")) == 1; }));
  // The watcher runs just after the count changes.
  EXPECT_TRUE(Eventually([&] { return heard_of(Room("r")) == 3; }));
  Join(a, Room("other"), "a");
  ASSERT_TRUE(Eventually([&] { return hub.Members(Room("other")) == 1; }));
  EXPECT_EQ(hub.Members(Room("r")), 0u);
  EXPECT_TRUE(Eventually([&] { return heard_of(Room("other")) == 1 && heard_of(Room("r")) == 4; }));
  EXPECT_EQ(hub.Members(Room("never")), 0u);

  token.reset();
  WsClient d(server_.Port());
  Join(d, Room("other"), "d");
  ASSERT_TRUE(Eventually([&] { return hub.Members(Room("other")) == 2; }));
  EXPECT_EQ(heard_of(Room("other")), 1);
}

TEST_F(Hub, DuplicateSenderIdIsRefusedAndTheMemberStays) {
  WsClient a(server_.Port());
  Join(a, Room("r"), "same");
  {
    WsClient b(server_.Port());
    b.Send(R"({"route":{"class":"T","type":"join"},"room":")" + Room("r") + R"(","id":"same"})");
    EXPECT_EQ(b.Read(), "joined");
    EXPECT_EQ(b.Read(), R"({"code":-1,"count":0,"msg":"绑定 sender 失败","data":null,"route":{"class":"/","type":"/"}})");
    EXPECT_EQ(Members(Room("r")), std::vector<std::string>{"same"});
  }
  // The refused connection closing or moving on never takes the member's place with it.
  WsClient c(server_.Port());
  Join(c, Room("r"), "same");
  EXPECT_EQ(c.Read(), R"({"code":-1,"count":0,"msg":"绑定 sender 失败","data":null,"route":{"class":"/","type":"/"}})");
  Join(c, Room("elsewhere"), "c");
  std::this_thread::sleep_for(100ms);  // let the first refused connection's close reach the hub
  Broadcast(Room("r"), "still a member");
  EXPECT_EQ(a.Read(), "still a member");
  EXPECT_EQ(Members(Room("r")), std::vector<std::string>{"same"});
}

TEST_F(Hub, MemberWhoseRoomChangedBehindTheHubIsDropped) {
  WsClient a(server_.Port()), b(server_.Port());
  Join(a, Room("r"), "a");
  Join(b, Room("r"), "b");
  a.Send(R"({"route":{"class":"T","type":"stale"},"room":")" + Room("other") + "\"}");
  ASSERT_EQ(a.Read(), "moved");
  Broadcast(Room("r"), "to r");
  EXPECT_EQ(b.Read(), "to r");
  EXPECT_EQ(Members(Room("r")), std::vector<std::string>{"b"});
  // Nothing reached the stale member: its next message is the answer to this ping.
  a.Send("ping");
  EXPECT_EQ(a.Read(), "pong");
}

// A client that stops reading fills its queue; it is closed, and nobody else waits for it.
TEST_F(Hub, ClientThatNeverReadsIsClosedWithoutDelayingOthers) {
  WsClient reader(server_.Port()), stalled(server_.Port()), elsewhere(server_.Port());
  Join(reader, Room("show"), "reader");
  Join(stalled, Room("show"), "stalled");
  Join(elsewhere, Room("side"), "elsewhere");
  const int count = 800;  // 50 MiB: more than the socket buffers and the 256-message queue hold
  const std::string payload(64 * 1024, 'x');
  // The reader keeps up, one message at a time; the stalled client's messages pile up.
  for (int i = 0; i < count; ++i) {
    Broadcast(Room("show"), std::to_string(i) + payload);
    if (i % 100 == 0) Broadcast(Room("side"), "side " + std::to_string(i));
    auto got = reader.Read(10s);
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_EQ(got->substr(0, got->size() - payload.size()), std::to_string(i));
  }
  for (int i = 0; i < count; i += 100) EXPECT_EQ(elsewhere.Read(), "side " + std::to_string(i));
  EXPECT_TRUE(Eventually([] { return Members(Room("show")) == std::vector<std::string>{"reader"}; }));
  EXPECT_TRUE(stalled.WaitClosed(20s));
}

// A room larger than one hand-out slice: broadcasts and a single message still reach every member once
// and in the order they were made, including the member the single message was for.
TEST_F(Hub, LargeRoomKeepsTheOrderOfMessages) {
  constexpr int kMembers = 150;
  std::vector<std::unique_ptr<WsClient>> members;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(std::make_unique<WsClient>(server_.Port()));
    Join(*members.back(), Room("large"), std::string("m").append(std::to_string(i)));
  }
  Broadcast(Room("large"), "first");
  NewRoomContain().Single("m140", Room("large"), MakeMessage("only for m140"));
  Broadcast(Room("large"), "second");
  for (int i = 0; i < kMembers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(members[i]->Read(), "first");
    if (i == 140) {
      EXPECT_EQ(members[i]->Read(), "only for m140");
    }
    EXPECT_EQ(members[i]->Read(), "second");
  }
  EXPECT_EQ(Members(Room("large"))->size(), static_cast<std::size_t>(kMembers));
}

// A member with a larger queue (the big screen) rides out a burst that closes a member with the default,
// and a queue is bounded by its bytes as well as by its messages: a member allowed 4,096 messages but the
// default bytes is closed by the same burst.
TEST_F(Hub, LargerQueueHoldsABurstTheDefaultDoesNot) {
  WsClient screen(server_.Port()), phone(server_.Port()), counted(server_.Port());
  screen.Send(R"({"route":{"class":"T","type":"join"},"room":")" + Room("burst") +
              R"(","id":"screen","queue":"4096","bytes":"67108864"})");
  ASSERT_EQ(screen.Read(), "joined");
  counted.Send(R"({"route":{"class":"T","type":"join"},"room":")" + Room("burst") + R"(","id":"counted","queue":"4096"})");
  ASSERT_EQ(counted.Read(), "joined");
  Join(phone, Room("burst"), "phone");
  const int count = 600;  // beyond the socket buffers, 256 messages and 1 MiB; within 4096 and 64 MiB
  const std::string payload(64 * 1024, 'x');
  for (int i = 0; i < count; ++i) Broadcast(Room("burst"), std::to_string(i) + payload);
  // The screen reads first: a screen that stops reading for the write timeout is dropped, and on a busy
  // machine the other two can take that long to see their close.
  for (int i = 0; i < count; ++i) {
    auto got = screen.Read(10s);
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_EQ(got->substr(0, got->size() - payload.size()), std::to_string(i));
  }
  EXPECT_TRUE(phone.WaitClosed(20s));
  EXPECT_TRUE(counted.WaitClosed(20s));
  EXPECT_EQ(Members(Room("burst")), std::vector<std::string>{"screen"});
}

// Protocol pings answered while a burst still waits to be written: each pong goes out between whole
// messages, never inside one, and the connection goes on reading; every message arrives intact, in order.
TEST_F(Hub, PongsDuringABurstGoBetweenWholeMessages) {
  WsClient member(server_.Port());
  member.Send(R"({"route":{"class":"T","type":"join"},"room":")" + Room("pings") +
              R"(","id":"member","queue":"4096","bytes":"67108864"})");
  ASSERT_EQ(member.Read(), "joined");
  const int count = 200;  // 12.8 MB: more than the socket buffers take at once, so most of it is queued
  const std::string payload(64 * 1024, 'x');
  for (int i = 0; i < count; ++i) Broadcast(Room("pings"), std::to_string(i) + payload);
  for (int i = 0; i < count; ++i) {
    if (i % 20 == 0) member.Ping();
    auto got = member.Read(10s);
    ASSERT_TRUE(got.has_value()) << i;
    ASSERT_TRUE(*got == std::to_string(i) + payload) << i;
  }
  member.Send("ping");
  EXPECT_EQ(member.Read(), "pong");
}

}  // namespace
}  // namespace grade::ws::test

namespace grade::ws::test {
namespace {

// A write that makes no progress for the write deadline (short here; the product keeps 10 s) closes the
// connection even while its queue still has room.
TEST(WriteDeadline, StalledWriteClosesTheConnection) {
  ConnOptions options;
  options.write_timeout = 500ms;
  WsServer server(options);
  Room("");
  WsClient stalled(server.Port()), other(server.Port());
  Join(stalled, Room("slow"), "stalled");
  Join(other, Room("slow"), "other");
  const std::string payload(64 * 1024, 'x');
  for (int i = 0; i < 150; ++i) {  // 10 MB, more than the socket buffers hold, fewer than 256 messages
    Broadcast(Room("slow"), payload);
    ASSERT_TRUE(other.Read(10s).has_value()) << i;
  }
  EXPECT_TRUE(Eventually([] { return Members(Room("slow")) == std::vector<std::string>{"other"}; }));
}

}  // namespace
}  // namespace grade::ws::test
