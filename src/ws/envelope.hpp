// Messages of the live channel: the reply envelope serialised once and shared by every queue it enters.
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "http/response.hpp"

namespace grade::ws {

// One complete serialised message. Immutable, so one copy serves every member of a room.
using Message = std::shared_ptr<const std::string>;

inline Message MakeMessage(std::string bytes) { return std::make_shared<const std::string>(std::move(bytes)); }

// The serialised Response: count 0, route as given. A payload that cannot be written becomes
// code -1 "序列化数据失败" with data null; the message is still produced.
std::string Build(std::int64_t code, std::string msg, boost::json::value data, Router route);

// Code 0, msg "success".
std::string BuildSuccess(Router route, boost::json::value data = nullptr);

// A map-valued payload: members in ascending byte order of their keys (an object built from records
// keeps declaration order and must not go through here).
boost::json::object SortedMembers(const boost::json::object& members);

}  // namespace grade::ws
