// Rules of the show shared by the live commands and the refresh notices of management: the rooms of the
// live channel, and how far a big screen's connection may fall behind before it counts as stalled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace grade::show {

// The big screens showing an activity: "pc_room-" + acid.
inline constexpr std::string_view kPcRoomPrefix = "pc_room-";
// The terminals signed in as one judge: "h5_room-" + the judge id in decimal.
inline constexpr std::string_view kH5RoomPrefix = "h5_room-";

inline std::string PcRoom(std::string_view acid) { return std::string(kPcRoomPrefix).append(acid); }
inline std::string H5Room(std::string_view judges_id) { return std::string(kH5RoomPrefix).append(judges_id); }
// The pages that watch an activity's judge status without being a big screen (the management page).
inline std::string StatusRoom(std::string_view acid) { return std::string("status_room-").append(acid); }

// A big screen gets every judge's pushes, and one commit of many judges' scores arrives at once: its
// queue must hold a burst without the screen being taken for a stalled peer. Queued messages are shared
// with the other members, so the larger limits cost a pointer per message, not a copy.
inline constexpr std::size_t kScreenQueueLimit = 4096;         // messages
inline constexpr std::size_t kScreenQueueByteLimit = 4u << 20;  // bytes

}  // namespace grade::show
