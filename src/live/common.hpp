// What the big-screen and judge-terminal commands share: sender ids, joining
// the big-screen room, and the answer and push helpers.
#pragma once

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <cstdint>
#include "host/source_location.hpp"
#include <string>
#include <string_view>

#include "live/show_state.hpp"
#include "show/rooms.hpp"
#include "store/table.hpp"
#include "ws/context.hpp"

namespace grade::live {

// The code of a judge's score refused because it names a round or player no longer on stage.
inline constexpr int kStageMoved = -7;

// prefix + "-" + a new random (version 4) UUID in its canonical 36-character form.
std::string getSenderUuid(std::string_view prefix);

// Moves the connection into "pc_room-" + acid under a new sender id. Pushes the same handler hands to
// the hub afterwards already reach it there.
void setPcRoom(ws::Context& ctx, std::string_view acid);

// The error answer, to the sending connection only, with the route being handled.
void pushError(ws::Context& ctx, std::int64_t code, std::string msg, boost::json::value data = nullptr);

// The serialised success: code 0, msg, data, route {class, type}.
std::string BuildSuccess(std::string class_name, std::string type, std::string msg, boost::json::value data);
// The success of the message being handled, serialised once to share between rooms.
ws::Message SuccessOf(const ws::Context& ctx, boost::json::value data);

// A record (or a list of them) in its JSON form: fields in declaration order.
template <class T>
boost::json::value RecordJson(const T& value) {
  return boost::json::value_from(value);
}

// An error entry whose message and single extra value are both the text.
void LogError(std::string_view text, std::source_location where = std::source_location::current());

// A push that shows several lists goes out with what could be read; a list that failed is logged, never
// passed over in silence. A command that answers one list answers its failure instead.
template <class T>
void LogFailed(const store::ListResult<T>& result, std::source_location where = std::source_location::current()) {
  if (result.error) LogError(result.error->message, where);
}

}  // namespace grade::live
