// Helpers for tests of prepared answers: build a request, and read an answer as it would go out.
#pragma once

#include <boost/beast/http/fields.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <string>
#include <utility>
#include <vector>

#include "http/static_files.hpp"

namespace grade::http {

// A field listed twice in headers keeps only its last value, because set replaces what is there.
// Version 11 means HTTP/1.1.
inline Request MakeRequest(bhttp::verb verb, std::string target,
                           const std::vector<std::pair<bhttp::field, std::string>>& headers = {}) {
  Request req{verb, target, 11};
  for (const auto& [name, value] : headers) req.set(name, value);
  return req;
}

// The bytes a connection would write for the reply.
inline std::string WireOf(bhttp::message_generator&& gen) {
  std::string wire;
  boost::beast::error_code ec;
  // The round limit stops a generator that never finishes; on an error the bytes gathered so far
  // are returned.
  for (int round = 0; round < 100000 && !gen.is_done(); ++round) {
    auto buffers = gen.prepare(ec);
    if (ec) break;
    std::size_t n = 0;
    for (const auto& b : buffers) {
      wire.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    // Consume only after copying, since the buffers point into memory the generator owns.
    gen.consume(n);
  }
  return wire;
}

struct Served {
  enum Kind { kText, kFile, kEmpty } kind = kText;
  unsigned status = 0;
  bhttp::fields headers;
  std::string body;  // what goes out after the headers
  // Names match without regard to case; an absent header and an empty one both give "".
  std::string Header(std::string_view name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : std::string(it->value());
  }
};

inline Served Inspect(StaticResult&& result) {
  Served served;
  // Kind must list its values in the order of StaticResult's alternatives, as index 1 becomes
  // kFile.
  served.kind = static_cast<Served::Kind>(result.index());
  std::visit(
      [&](auto&& res) {
        served.status = res.result_int();
        // Status and headers are copied before res is moved into the generator; insert keeps
        // repeated fields.
        for (const auto& field : res.base()) served.headers.insert(field.name_string(), field.value());
        auto wire = WireOf(bhttp::message_generator(std::move(res)));
        auto end = wire.find("\r\n\r\n");
        // Skips the four bytes of the blank line: with "HTTP/1.1 200 OK\r\n\r\nhi", end is 15 and
        // the body starts at 19.
        served.body = end == std::string::npos ? std::string() : wire.substr(end + 4);
      },
      std::move(result));
  return served;
}

}  // namespace grade::http
