// Room names of the live channel, shared by the live commands and the refresh notices of management.
#pragma once

#include <string>
#include <string_view>

namespace grade::ws {

// The big screens showing an activity: "pc_room-" + acid.
inline constexpr std::string_view kPcRoomPrefix = "pc_room-";
// The terminals signed in as one judge: "h5_room-" + the judge id in decimal.
inline constexpr std::string_view kH5RoomPrefix = "h5_room-";

inline std::string PcRoom(std::string_view acid) { return std::string(kPcRoomPrefix).append(acid); }
inline std::string H5Room(std::string_view judges_id) { return std::string(kH5RoomPrefix).append(judges_id); }

}  // namespace grade::ws
