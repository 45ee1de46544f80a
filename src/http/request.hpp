#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <string>

namespace grade::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;

// Largest request body accepted, on the routes that take files (uploads, imports, a restore); a larger one
// is answered 413. Room for a 64 MiB upload and its framing.
inline constexpr std::uint64_t kMaxBodyBytes = 72ull * 1024 * 1024;
// Largest body of every other route: forms and JSON are a few KiB.
inline constexpr std::uint64_t kSmallBodyBytes = 1ull * 1024 * 1024;

// What the access rules read of a request head, an HTTP request's or a WebSocket upgrade's: the peer, its
// session cookie, and the headers by which a browser tells where a request comes from. Taken once per
// request (per connection for a WebSocket).
struct RequestHead {
  std::string address;     // the peer, an IPv4-mapped IPv6 address written as IPv4; empty when unknown
  std::string cookie;      // Cookie
  std::string origin;      // Origin
  std::string fetch_site;  // Sec-Fetch-Site
  std::string host;        // Host
};

inline RequestHead HeadOf(const Request& req, std::string address) {
  return {.address = std::move(address),
          .cookie = std::string(req[bhttp::field::cookie]),
          .origin = std::string(req[bhttp::field::origin]),
          .fetch_site = std::string(req[bhttp::field::sec_fetch_site]),
          .host = std::string(req[bhttp::field::host])};
}

}  // namespace grade::http
