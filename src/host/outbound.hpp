// Form posts to the maker's online service.
#pragma once

#include <boost/json/object.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <map>
#include <string>

namespace grade {

using OutboundParams = std::map<std::string, std::string>;

// A silent service must never hold a request for long.
inline constexpr std::chrono::milliseconds kOutboundTimeout{5000};

// Percent-encodes everything but unreserved characters (a space becomes %20).
std::string FormEncode(std::string_view text);

// POSTs the parameters as a form body to url + "?" + the same parameters ("k=v&" each), and returns the
// reply body whatever its status. A transport failure (no connection, timeout, ...) is logged and returned.
[[nodiscard]] boost::system::result<std::string, std::string> PostReq(
    const std::string& url, const OutboundParams& params, std::chrono::milliseconds timeout = kOutboundTimeout);

// PostReq, then the reply's members when it is a JSON object (numbers as real numbers); "数据为空" for any
// other reply.
[[nodiscard]] boost::system::result<boost::json::object, std::string> PostReqToMap(
    const std::string& url, const OutboundParams& params, std::chrono::milliseconds timeout = kOutboundTimeout);

}  // namespace grade
