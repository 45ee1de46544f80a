/*
 * Serves the HTML template with a JSON object put in place of its placeholder, so the page starts
 * with the key, addresses, port and version it needs. The port is fixed at registration, while the
 * other values are gathered at each request.
 */
#include "http/page.hpp"

#include <boost/json/value.hpp>

#include <fstream>
#include <sstream>

#include "host/json_text.hpp"
#include "host/network_addresses.hpp"
#include "host/settings.hpp"
#include "host/version.hpp"

namespace grade::http {

std::string PageData(const std::string& port) {
  boost::json::array addresses;
  for (auto& address : NetworkAddresses()) addresses.emplace_back(address);
  boost::json::object data;
  data["paramsKey"] = ParamsKey();
  data["addresses"] = std::move(addresses);
  data["port"] = port;
  data["version"] = ProgramVersion();
  return json::Write(data).value();
}

void RegisterPage(RouteTable& routes, std::string port) {
  routes.Add("/html", Methods::kGet, [port = std::move(port)](Context& ctx) {
    // The path is relative, so the working directory must hold the html folder.
    std::ifstream in("html/index.html", std::ios::binary);
    if (!in) return ctx.ReplyEmpty(bhttp::status::internal_server_error);
    std::ostringstream text;
    text << in.rdbuf();
    std::string page = text.str();
    // Only the first placeholder is replaced; a template without one is sent as it is.
    if (auto at = page.find(kPageDataPlaceholder); at != std::string::npos)
      page.replace(at, std::char_traits<char>::length(kPageDataPlaceholder), PageData(port));
    ctx.ReplyText(std::move(page), "text/html; charset=utf-8");
  });
}

}  // namespace grade::http
