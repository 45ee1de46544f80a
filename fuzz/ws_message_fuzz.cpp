// The live channel's reading of a received text: trimming, the ping check, the JSON parse, the route and
// the members as handlers read them, and the reply envelope built around whatever was parsed.
#include <boost/json/parse.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/json_text.hpp"
#include "ws/detail/text.hpp"
#include "ws/envelope.hpp"

namespace {

// The route as the connection takes it: an object with string "class" and "type", else no route.
bool RouteOf(const boost::json::object& request, grade::Router& route) {
  const auto* member = request.if_contains("route");
  if (!member || !member->is_object()) return false;
  const auto* class_name = member->as_object().if_contains("class");
  const auto* type = member->as_object().if_contains("type");
  if (!class_name || !class_name->is_string() || !type || !type->is_string()) return false;
  route = {std::string(class_name->as_string()), std::string(type->as_string())};
  return true;
}

// Every envelope the server writes must read back as a JSON object.
void CheckEnvelope(const std::string& bytes) {
  boost::system::error_code ec;
  auto back = boost::json::parse(bytes, ec);
  if (ec || !back.is_object()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = grade::ws::detail::NormaliseText(raw);
  if (text.size() > raw.size()) std::abort();  // trimming never adds
  if (text == "ping" || text == "PING") return 0;

  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec);
  if (ec || !value.is_object()) return 0;
  grade::Router route;
  if (!RouteOf(value.as_object(), route)) return 0;

  // The handlers' view of the members: strings unescaped, numbers as written, nested values as text.
  auto members = grade::json::MembersAsText(text);
  if (!members) std::abort();  // an object for the parser is an object for the member reader
  std::string echoed;
  for (const auto& [key, member] : *members) echoed += member;

  CheckEnvelope(grade::ws::BuildSuccess(route, value));
  CheckEnvelope(grade::ws::BuildSuccess(route, grade::ws::SortedMembers(value.as_object())));
  CheckEnvelope(grade::ws::Build(-1, echoed, boost::json::value(route.type), route));
  if (auto written = grade::json::Write(value)) CheckEnvelope("{\"v\":" + *written + "}");
  return 0;
}
