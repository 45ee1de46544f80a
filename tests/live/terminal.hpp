// A big screen or judge terminal over a real WebSocket connection to the server binary, speaking the
// live channel's JSON messages.
#pragma once

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/clients.hpp"

namespace grade::live::testing {

namespace json = boost::json;
using namespace std::chrono_literals;

class Terminal {
 public:
  explicit Terminal(unsigned short port, const test::WsOptions& options = {}) : ws_(port, "/grade", options) {}

  // Sends {"route":{"class","type"}, members...}.
  void Send(const std::string& class_name, const std::string& type, json::object members = {}) {
    members["route"] = json::object{{"class", class_name}, {"type", type}};
    ws_.Send(json::serialize(members));
  }
  void SendText(const std::string& text) { ws_.Send(text); }

  // The next message as sent by the server; fails the test when none arrives.
  std::string NextText() {
    auto text = ws_.Read(5s);
    if (!text) {
      ADD_FAILURE() << "no message arrived";
      return {};
    }
    return *text;
  }
  json::object Next() {
    auto text = NextText();
    json::error_code ec;
    auto value = json::parse(text, ec);
    if (ec || !value.is_object()) {
      ADD_FAILURE() << "not a JSON object: " << text;
      return {};
    }
    return value.as_object();
  }
  // True when nothing arrives for a while.
  bool Quiet(std::chrono::milliseconds wait = 400ms) {
    auto text = ws_.Read(wait);
    if (text) ADD_FAILURE() << "unexpected message: " << *text;
    return !text;
  }

 private:
  test::WsClient ws_;
};

// The exact text of a message without payload.
inline std::string Reply(std::int64_t code, const std::string& msg, const std::string& class_name,
                         const std::string& type, const std::string& data = "null") {
  return R"({"code":)" + std::to_string(code) + R"(,"count":0,"msg":")" + msg + R"(","data":)" + data +
         R"(,"route":{"class":")" + class_name + R"(","type":")" + type + R"("}})";
}

// The keys of an object in the order the server wrote them.
inline std::vector<std::string> Keys(const json::object& object) {
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  return keys;
}

inline const json::object& Data(const json::object& msg) {
  static const json::object empty;
  const auto* data = msg.if_contains("data");
  return data && data->is_object() ? data->as_object() : empty;
}

inline std::string Str(const json::value& v) { return v.is_string() ? std::string(v.as_string()) : json::serialize(v); }

}  // namespace grade::live::testing
