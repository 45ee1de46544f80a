// GET "/html": the browser pages' template with the page data filled in.
#pragma once

#include <string>

#include "http/route_table.hpp"

namespace grade::http {

inline constexpr const char* kPageDataPlaceholder = "__GRADE_PAGE_DATA__";

// {"paramsKey":...,"addresses":[...],"port":...,"version":...} as the pages read it.
std::string PageData(const std::string& port);
// The template is read at each request, so a rebuilt page needs no restart; missing: 500.
void RegisterPage(RouteTable& routes, std::string port);

}  // namespace grade::http
