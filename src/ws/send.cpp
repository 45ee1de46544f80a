/*
 * Guards one connection's room and sender id with a single mutex; getters return copies, so no
 * reference outlives the lock.
 */
#include "ws/send.hpp"

namespace grade::ws {

std::string Send::Id() const {
  std::lock_guard lock(mutex_);
  return id_;
}

std::string Send::RoomId() const {
  std::lock_guard lock(mutex_);
  return room_id_;
}

void Send::SetRoom(std::string room_id, std::string id) {
  std::lock_guard lock(mutex_);
  room_id_ = std::move(room_id);
  id_ = std::move(id);
}

bool Send::InRoom(std::string_view room_id) const {
  std::lock_guard lock(mutex_);
  return room_id_ == room_id;
}

// Compares and clears under one lock, so a concurrent SetRoom to another room is not wiped; id_
// stays.
bool Send::LeaveRoom(std::string_view room_id) {
  std::lock_guard lock(mutex_);
  if (room_id_ != room_id) return false;
  room_id_.clear();
  return true;
}

}  // namespace grade::ws
