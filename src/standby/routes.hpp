// The routes of a pair of PCs. Organiser only, under the management API: "standby/copy" (a consistent
// copy of the database and the first change number a copy needs), "standby/changes" (the numbered
// changes after one, waiting a moment for new ones), "standby/secret" (the session key, so that sessions
// hold on the standby), "standby/status" and "standby/promote". Open to every page: "/api/v1/standby/term"
// (role, term and a token of the term signed with the session key) and "/api/v1/standby/fence" (a signed
// higher term makes a former primary refuse writes).
#pragma once

#include <boost/asio/io_context.hpp>

#include "http/route_table.hpp"

namespace grade::standby {

inline constexpr const char* kManagePrefix = "/api/v1/manage/grade/standby/";
inline constexpr const char* kOpenPrefix = "/api/v1/standby/";

void RegisterRoutes(http::RouteTable& routes, boost::asio::io_context& ioc);

// The token that proves a term to a server holding the same session key.
std::string TermToken(std::int64_t term);

// Refuses the management API's writes on a server that takes none (a standby, or a primary that was taken
// over) with a message that says why; registered among the layers.
http::Layer RefuseWritesLayer();

}  // namespace grade::standby
