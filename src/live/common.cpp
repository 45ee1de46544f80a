/*
 * Shared helpers that wrap data in the endpoint's message envelope, make member ids for rooms and
 * log errors. Replies take their class and type from the request's context, while pushes without a
 * request name them through BuildSuccess.
 */
#include "live/common.hpp"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "host/log.hpp"
#include "ws/envelope.hpp"

namespace grade::live {

std::string getSenderUuid(std::string_view prefix) {
  // The generator draws from the system's entropy source; one per thread, as it is not shareable.
  thread_local boost::uuids::random_generator generator;
  return std::string(prefix) + "-" + boost::uuids::to_string(generator());
}

void setPcRoom(ws::Context& ctx, std::string_view acid) {
  // The queue limits are set before the join, so they already hold for the first broadcast the
  // screen receives from the room.
  ctx.Sender()->SetQueueLimit(show::kScreenQueueLimit);
  ctx.Sender()->SetQueueByteLimit(show::kScreenQueueByteLimit);
  ctx.Join(show::PcRoom(acid), getSenderUuid(acid));
}

void pushError(ws::Context& ctx, std::int64_t code, std::string msg, boost::json::value data) {
  // Goes to the sender alone, under the route of its own request.
  ctx.Reply(ws::Build(code, std::move(msg), std::move(data), ctx.Route()));
}

std::string BuildSuccess(std::string class_name, std::string type, std::string msg, boost::json::value data) {
  return ws::Build(0, std::move(msg), std::move(data), Router{std::move(class_name), std::move(type)});
}

ws::Message SuccessOf(const ws::Context& ctx, boost::json::value data) {
  return ws::MakeMessage(BuildSuccess(ctx.Class(), ctx.Type(), "success", std::move(data)));
}

void LogError(std::string_view text, std::source_location where) { NewLog().Error(LogMessage(text, where), text); }

}  // namespace grade::live
