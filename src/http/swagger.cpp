#include "http/swagger.hpp"

#include <string>

#include "http/api_doc.hpp"
#include "http/context.hpp"
#include "http/static_files.hpp"

namespace grade::http {

void RegisterSwagger(RouteTable& routes, const std::filesystem::path& folder) {
  std::error_code ec;
  auto root = std::filesystem::absolute(folder, ec);
  if (ec) root = folder;
  routes.AddPrefix(std::string(kSwaggerPrefix), Methods::kGet, [root](Context& ctx) {
    auto rel = ctx.Path().substr(kSwaggerPrefix.size());
    if (rel == "doc.json") return ctx.ReplyText(ReadDoc(), "application/json; charset=utf-8");
    // The page loads the document as the relative "doc.json", which resolves under this prefix.
    ServeFile(ctx, root, rel.empty() ? "index.html" : rel);
  });
}

}  // namespace grade::http
