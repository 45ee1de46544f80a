// The room hub: which connection is in which room, and delivery to the members of a room.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ws/envelope.hpp"
#include "ws/send.hpp"

namespace boost::asio {
class io_context;
}

namespace grade::ws {

// One per process, a strand that alone touches the room table: no lock, and the requests of one producer
// take effect in the order it made them. Every request returns at once; the hub never waits
// on a member (a member whose queue is full is closed by its connection instead).
class RoomContain {
 public:
  // On the given I/O context's threads, or on a thread of its own when none is given.
  explicit RoomContain(boost::asio::io_context* shared = nullptr);
  ~RoomContain();
  RoomContain(const RoomContain&) = delete;
  RoomContain& operator=(const RoomContain&) = delete;

  // Join the room named by s's RoomId under its Id. A room that already lists that id keeps its member
  // and s gets the refusal "绑定 sender 失败".
  void Register(std::shared_ptr<Send> s);
  // Leave the room for good; done runs on the hub once s is out of its room. A room emptied here is
  // removed from the table.
  void Unregister(std::shared_ptr<Send> s, std::function<void()> done = {});
  // Leave a room before joining another; a room emptied here stays in the table.
  void Leave(std::shared_ptr<Send> s, std::string room_id, std::string send_id);
  // The join protocol: leave the current room, take the new ids, join. Call from s's own handler.
  void Move(const std::shared_ptr<Send>& s, std::string room_id, std::string send_id);
  void Single(std::string send_id, std::string room_id, Message msg);
  void Broadcast(std::string room_id, Message msg);
  // The same message to each room in turn, in one turn of the hub.
  void Broadcast(std::vector<std::string> room_ids, Message msg);
  // Sends msg to every member of the room, then takes them all out of it at once: they stay connected, in
  // no room, and hear nothing more of it until they join again.
  void Dismiss(std::string room_id, Message msg);

  bool RunsOn(const boost::asio::io_context& ioc) const;

  // Room id to member ids, read on the hub. Waits for the hub: never call it from a hub callback.
  std::map<std::string, std::vector<std::string>> Snapshot();

  // How many members a room has now (0 for a room that is not there); from any thread, never waits.
  std::size_t Members(std::string_view room_id) const;
  // fn(room id) runs on the hub after a room gained or lost a member; it must return at once and must not
  // wait for the hub. It is called as long as the returned token is held.
  using Watcher = std::function<void(const std::string& room_id)>;
  [[nodiscard]] std::shared_ptr<const Watcher> Watch(Watcher fn);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Makes the process's hub a strand of ioc, whose threads run the connections too. Call once, before
// anything uses the hub (it is created here); true when the hub runs on ioc.
bool AttachRoomContain(boost::asio::io_context& ioc);

// The process's hub, created on first use (on a thread of its own unless attached); never destroyed.
RoomContain& NewRoomContain();

// Delivers a serialised message to every member of a room, for code without a connection of its own
// (management handlers' refresh notices). Returns true: delivery happens later on the hub.
bool Broadcast(std::string room_id, std::string msg);
// The same for Dismiss.
void Dismiss(std::string room_id, std::string msg);

}  // namespace grade::ws
