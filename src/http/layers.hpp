// The request layers every route after them passes: cookie session, cross-origin. (There is no user store,
// so no layer looks up a current user: one would never find anybody.)
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "http/route_table.hpp"

namespace grade::http {

inline constexpr const char* kSessionCookie = "grade_session";

// Reads the signed session cookie (HMAC-SHA256 over its payload with secret) into ctx.values; a cookie
// that is absent, malformed or wrongly signed reads as an empty session. The organiser's sign-in
// (http/organiser.cpp) issues it.
Layer SessionLayer(std::string secret);
// Same-origin and origin-less requests pass untouched. Under open access any other origin, otherwise only
// an allowed one (GRADE_ALLOWED_ORIGINS), has its OPTIONS answered 204 with the preflight headers and its
// other requests given the credentials and origin headers; an OPTIONS from an origin not allowed is
// answered 403 without them. No cross-origin OPTIONS reaches a handler.
Layer CorsLayer();

// The signing key: SESSION_SECRET, or random bytes made at start when it is unset or empty.
std::string SessionSecret();
// A cookie value for the session payload (tests sign one to check the layer reads it).
std::string SignSession(const std::string& payload, const std::string& secret);
// The string members of the session that a Cookie header carries, when its signature holds; empty
// otherwise.
std::map<std::string, std::string, std::less<>> ReadSession(std::string_view cookie_header,
                                                            const std::string& secret);

}  // namespace grade::http
