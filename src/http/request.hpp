#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace grade::http {

namespace bhttp = boost::beast::http;
using Request = bhttp::request<bhttp::string_body>;

// Largest request body accepted; a larger one is answered 413. Room for a 64 MiB upload and its framing.
inline constexpr std::uint64_t kMaxBodyBytes = 72ull * 1024 * 1024;

}  // namespace grade::http
