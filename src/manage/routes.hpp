// The management routes under /api/v1/manage/grade/: every method, case-sensitive paths.
#pragma once

#include "http/route_table.hpp"

namespace grade::manage {

inline constexpr const char* kPrefix = "/api/v1/manage/grade/";

void RegisterRoutes(http::RouteTable& routes);

}  // namespace grade::manage
