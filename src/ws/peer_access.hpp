// The server's access rules applied to the peer of a live connection, for the commands that need them.
#pragma once

#include <string_view>

#include "ws/context.hpp"

namespace grade::ws {

// The peer may drive the show: open access, the event PC (a trusted address, not a page of another site),
// or an organiser session in its cookie.
bool MayManage(const Context& ctx);
// Judge commands from this peer must carry the judge's key (not the event PC, without open access).
bool NeedsJudgeKey(const Context& ctx);
// The refusal's text for a command that needs an organiser session.
std::string_view OrganiserRequired();

// An audience device's token: its id and the address it was handed out to, signed with the session
// secret, so a phone cannot vote under an id the server never gave out, nor under one handed out to
// another address (a phone that moves gets a new one). The cookie of that name carries it too.
inline constexpr std::string_view kDeviceCookie = "grade_device";
std::string SignDevice(std::string_view device_id, std::string_view address);
// The device id a token (or, without one, the peer's device cookie) holds when its signature holds and it
// was handed out to the peer's address; empty otherwise.
std::string DeviceOf(const Context& ctx, std::string_view token);

}  // namespace grade::ws
