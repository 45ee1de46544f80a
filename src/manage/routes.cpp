#include "manage/routes.hpp"

#include <string>

#include "http/api_doc.hpp"
#include "manage/active.hpp"
#include "manage/test.hpp"

namespace grade::manage {

namespace {

void Add(http::RouteTable& routes, const std::string& path, http::Handler handler) {
  routes.Add(kPrefix + path, http::Methods::kAll, std::move(handler));
}

}  // namespace

void RegisterRoutes(http::RouteTable& routes) {
  Add(routes, "active/test", TestApi::Test);
  Add(routes, "active/html", Active::Html);
}

}  // namespace grade::manage
