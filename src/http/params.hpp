// Request parameters in plain and encrypted mode, and the two reply writers of the management API.
#pragma once

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/log.hpp"
#include "http/context.hpp"

namespace grade::http {

// Thrown when an encrypted parameter cannot be decrypted; the request boundary answers 500, empty body,
// and logs one line without a stack: the fault is the client's.
struct UndecryptableParams : InputFault {
  UndecryptableParams() : InputFault("undecryptable params") {}
};

std::string GetParams(Context& ctx, std::string_view key);
std::string PostParams(Context& ctx, std::string_view key);
std::map<std::string, boost::json::value> PostParamsMap(Context& ctx, std::string_view key);
// Field lists: "name" (required) or "name,0" (optional); the first empty required one fails with
// "<name>不能为空" (the error is that text, for wrongReturn).
boost::system::result<std::map<std::string, std::string>, std::string> PostParamToMap(
    Context& ctx, const std::vector<std::string>& fields);

void okReturn(Context& ctx, boost::json::value data, std::int64_t count);
void wrongReturn(Context& ctx, std::string_view msg, boost::json::value data, std::int64_t code);

}  // namespace grade::http
