// The organiser's sign-in, sign-out and status routes under /api/v1/organiser/, outside the management
// API so that they are reachable before signing in.
#pragma once

#include "http/route_table.hpp"

namespace grade::http {

inline constexpr std::string_view kOrganiserPrefix = "/api/v1/organiser/";

// POST "signIn" with the passphrase as the form field or JSON member "password" (never the URL: it would
// reach the request log) sets the session cookie; the passphrase is checked on a thread of its own (the
// request is answered when it is done), and 429 answers an address or, outside the trusted addresses, the
// untrusted addresses together that failed too often, and a sign-in that finds the checks' queue full; "signOut" ends the session; "status" answers
// {"open", "trusted", "organiser"} for the asking address and session.
void RegisterOrganiserRoutes(RouteTable& routes);

}  // namespace grade::http
