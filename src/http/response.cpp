/*
 * Turns a Response into JSON text by appending to one string, so the key order is fixed by the
 * sequence of appends.
 */
#include "http/response.hpp"

#include <charconv>

#include "host/json_text.hpp"

namespace grade {
namespace {

void AppendInt(std::string& out, std::int64_t v) {
  // The longest int64, -9223372036854775808, takes 20 characters, so to_chars always fits.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, res.ptr);
}

std::string Envelope(std::int64_t code, std::int64_t count, std::string_view msg, std::string_view data,
                     const Router& route) {
  std::string out;
  out.reserve(data.size() + msg.size() + 96);
  out += "{\"code\":";
  AppendInt(out, code);
  out += ",\"count\":";
  AppendInt(out, count);
  out += ",\"msg\":";
  json::AppendString(out, msg);
  out += ",\"data\":";
  // Already JSON text from Write; AppendString here would turn the payload into a quoted string.
  out += data;
  out += ",\"route\":{\"class\":";
  json::AppendString(out, route.class_name);
  out += ",\"type\":";
  json::AppendString(out, route.type);
  out += "}}";
  return out;
}

}  // namespace

std::string Serialize(const Response& response) {
  auto data = json::Write(response.data);
  if (!data) return Envelope(-1, response.count, "序列化数据失败", "null", response.route);
  return Envelope(response.code, response.count, response.msg, *data, response.route);
}

}  // namespace grade
