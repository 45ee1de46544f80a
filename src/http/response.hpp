// The reply record of both sides: HTTP replies of the management API and WebSocket messages.
#pragma once

#include <boost/json/value.hpp>

#include <cstdint>
#include <string>

namespace grade {

// A WebSocket route: which class of commands and which command.
struct Router {
  std::string class_name;  // JSON key "class"
  std::string type;
};

struct Response {
  std::int64_t code = 0;
  std::int64_t count = 0;
  std::string msg;
  boost::json::value data;  // null when there is no payload
  Router route;
};

// Compact JSON with keys in the order code, count, msg, data, route; "<", ">" and "&" escaped. A payload
// that cannot be written (a non-finite number) turns the reply into code -1 "序列化数据失败", data null.
std::string Serialize(const Response& response);

}  // namespace grade
