/*
 * Builds two request layers, functions that return true to let a request go on and false once they
 * have answered it. The session layer verifies the signed cookie and copies its string members
 * into ctx.values under a "session." prefix. The cross-origin layer weighs the Origin header
 * against the host and the current access rules, then answers a preflight itself or adds headers
 * for the later reply. Signing and reading share one cookie form, Base64 payload, dot, Base64
 * signature, so they must change together.
 */
#include "http/layers.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <boost/json/parse.hpp>

#include "host/settings.hpp"
#include "http/access.hpp"
#include "http/crypto.hpp"

namespace grade::http {

namespace {

std::string Hmac(const std::string& payload, const std::string& secret) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
       reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), digest, &size);
  // The digest is raw bytes and may contain zeros, so the length is passed explicitly.
  return std::string(reinterpret_cast<char*>(digest), size);
}

std::string CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    auto semi = header.find(';');
    auto pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    // The "=" must follow the name directly, so "grade_session2=x" is not taken for
    // "grade_session". The size test keeps the index in range.
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
  }
  return {};
}

}  // namespace

std::string SessionSecret() {
  if (auto secret = Env("SESSION_SECRET"); !secret.empty()) return secret;
  // Each call makes a different key, so without the setting the signer and the reader must share
  // the result of one call, and cookies signed before a restart no longer verify.
  std::string key(32, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size()));
  return key;
}

// The signature covers the raw payload, not its Base64 text. A dot is not a Base64 character, so
// the first dot in the cookie is the separator.
std::string SignSession(const std::string& payload, const std::string& secret) {
  return Base64Encode(payload) + "." + Base64Encode(Hmac(payload, secret));
}

std::map<std::string, std::string, std::less<>> ReadSession(std::string_view cookie_header,
                                                            const std::string& secret) {
  std::map<std::string, std::string, std::less<>> session;
  auto cookie = CookieValue(cookie_header, kSessionCookie);
  auto dot = cookie.find('.');
  if (dot == std::string::npos) return session;
  auto payload = Base64Decode(cookie.substr(0, dot));
  auto mac = Base64Decode(cookie.substr(dot + 1));
  if (!payload || !mac) return session;
  auto expected = Hmac(*payload, secret);
  // Sizes are compared first because CRYPTO_memcmp reads the same count from both sides; its
  // running time does not depend on where they differ. The payload is parsed as JSON only after
  // this holds.
  if (mac->size() != expected.size() || CRYPTO_memcmp(mac->data(), expected.data(), expected.size()) != 0)
    return session;
  boost::system::error_code ec;
  auto value = boost::json::parse(*payload, ec);
  if (ec || !value.is_object()) return session;
  for (const auto& [key, member] : value.as_object())
    if (member.is_string()) session[std::string(key)] = std::string(member.as_string());
  return session;
}

Layer SessionLayer(std::string secret) {
  return [secret = std::move(secret)](Context& ctx) {
    for (auto& [key, value] : ReadSession(ctx.Req()[bhttp::field::cookie], secret))
      ctx.values["session." + key] = std::move(value);
    // A missing or invalid session does not stop the request; it just adds no values.
    return true;
  };
}

Layer CorsLayer() {
  return [](Context& ctx) {
    const std::string_view origin = ctx.Req()[bhttp::field::origin];
    if (origin.empty() || SameOrigin(origin, ctx.Req()[bhttp::field::host])) return true;
    const auto& access = CurrentAccess();
    // Open access allows any origin; otherwise only the listed ones hear that they may read the answers.
    const bool allowed = access.Open() || access.AllowedOrigin(origin);
    if (ctx.Req().method() == bhttp::verb::options) {
      // A preflight never reaches a handler; one from another origin is given no permission.
      bhttp::response<bhttp::empty_body> res(allowed ? bhttp::status::no_content : bhttp::status::forbidden,
                                             ctx.Req().version());
      if (allowed) {
        res.set("Access-Control-Allow-Credentials", "true");
        res.set("Access-Control-Allow-Methods", "GET,POST,PUT,PATCH,DELETE,HEAD,OPTIONS");
        res.set("Access-Control-Allow-Headers", "Origin,Content-Length,Content-Type,Cookie");
        res.set("Access-Control-Max-Age", "43200");
        // A listed origin is echoed back, so the answer differs by origin and Vary tells caches to
        // keep them apart. "*" is the same for everyone and needs no Vary.
        res.set("Access-Control-Allow-Origin", access.Open() ? std::string_view("*") : origin);
        if (!access.Open()) res.set(bhttp::field::vary, "Origin");
      }
      ctx.Reply(std::move(res));
      return false;
    }
    // The request still goes on to its handler, but without these headers a browser keeps the
    // reply from the calling page.
    if (!allowed) return true;
    ctx.extra_headers.emplace_back("Access-Control-Allow-Credentials", "true");
    ctx.extra_headers.emplace_back("Access-Control-Allow-Origin", access.Open() ? "*" : std::string(origin));
    if (!access.Open()) ctx.extra_headers.emplace_back("Vary", "Origin");
    return true;
  };
}

}  // namespace grade::http
