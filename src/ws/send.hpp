// The sending side of one connection: its room membership and the entry to its outgoing queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "ws/envelope.hpp"

namespace grade::ws {

// Shared by the connection, its handlers and the hub. Rooms hold this small record, never the
// connection itself, so a room that still lists a closed connection keeps no socket alive.
class Send {
 public:
  // Largest number of messages waiting in a connection's outgoing queue, unless its handlers set another.
  static constexpr std::size_t kQueueLimit = 256;
  // Bytes waiting in a connection's outgoing queue: a peer that stops reading must not grow the server
  // by its room's payloads.
  static constexpr std::size_t kQueueByteLimit = 1u << 20;

  Send() : turn_(next_turn_.fetch_add(1, std::memory_order_relaxed)) {}
  virtual ~Send() = default;

  // Sender id: this connection's key among its room's members. Empty until it first joins a room.
  std::string Id() const;
  std::string RoomId() const;
  // Sets both at once; the hub may read them concurrently.
  void SetRoom(std::string room_id, std::string id);
  bool InRoom(std::string_view room_id) const;
  // Out of room_id into no room, when it is still there; false when it had moved on.
  bool LeaveRoom(std::string_view room_id);

  bool IsClosed() const noexcept { return closed_.load(std::memory_order_acquire); }

  // This member's own limits, for a member that must absorb larger bursts than the others.
  std::size_t QueueLimit() const noexcept { return queue_limit_.load(std::memory_order_relaxed); }
  void SetQueueLimit(std::size_t limit) noexcept { queue_limit_.store(limit, std::memory_order_relaxed); }
  std::size_t QueueByteLimit() const noexcept { return queue_byte_limit_.load(std::memory_order_relaxed); }
  void SetQueueByteLimit(std::size_t limit) noexcept { queue_byte_limit_.store(limit, std::memory_order_relaxed); }

  // Queues one message; callable from any thread, never waits. Messages from one caller are written in
  // the order queued. A connection whose queue already holds QueueLimit() messages from others is closed
  // (logged) rather than waited for, and so is one whose queue would then hold more than QueueByteLimit()
  // bytes; its own handler's replies instead pause its reading.
  virtual void Push(Message msg) = 0;
  void Push(std::string bytes) { Push(MakeMessage(std::move(bytes))); }
  // The hub's entry: the same as Push, but the message is copied only when it has to wait in the queue.
  virtual void Deliver(const Message& msg) { Push(msg); }

  // Fixed for this sender's life: the hub hands out to senders of one turn in one line, so that messages
  // reach each member in order while a large room's members are served by several threads.
  std::uint32_t Turn() const noexcept { return turn_; }

 protected:
  void MarkClosed() noexcept { closed_.store(true, std::memory_order_release); }

 private:
  mutable std::mutex mutex_;
  std::string id_, room_id_;  // guarded by mutex_
  std::atomic<bool> closed_{false};
  std::atomic<std::size_t> queue_limit_{kQueueLimit};
  std::atomic<std::size_t> queue_byte_limit_{kQueueByteLimit};
  const std::uint32_t turn_;
  static inline std::atomic<std::uint32_t> next_turn_{0};
};

}  // namespace grade::ws
