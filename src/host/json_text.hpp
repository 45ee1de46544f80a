// JSON text as this system writes and reads it.
#pragma once

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <map>
#include <string>
#include <string_view>

namespace grade::json {

// Compact JSON: object members in their stored order, doubles in their shortest round-trip decimal form,
// "<", ">" and "&" written as \u003c, \u003e and \u0026. Fails (no text) on a non-finite double.
boost::system::result<std::string> Write(const boost::json::value& value);

// Appends text as a JSON string literal with the escapes of Write; invalid UTF-8 bytes become U+FFFD.
void AppendString(std::string& out, std::string_view text);

// The members of a JSON object text, each as the system reads a parameter: strings unescaped, numbers
// exactly as written when plain digits (else the shortest plain decimal), true/false, null as empty text,
// objects and arrays as their JSON text exactly as written. Not an object: no value.
boost::system::result<std::map<std::string, std::string, std::less<>>> MembersAsText(std::string_view text);

}  // namespace grade::json
