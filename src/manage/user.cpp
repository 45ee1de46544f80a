#include "manage/user.hpp"

#include <boost/json/object.hpp>

#include <cstdio>
#include <cstdlib>

#include "host/log.hpp"
#include "host/outbound.hpp"
#include "host/settings.hpp"
#include "http/params.hpp"

namespace grade::manage {

void User::Exit(http::Context&) {
  // Every acknowledged write is already durable (WAL, synchronous FULL): nothing needs closing first.
  NewLog().Info("exit requested");
  std::fflush(nullptr);
  std::_Exit(1);
}

void User::LastVersion(http::Context& ctx) {
  const std::string base = ServiceUrl();
  boost::json::value data = nullptr;
  // Without a configured address the service cannot be reached; nothing is sent.
  if (!base.empty()) {
    const OutboundParams params{{"platform", http::GetParams(ctx, "platform")},
                                {"type", http::GetParams(ctx, "type")},
                                {"symbol", GetSymbol()}};
    // A failure is logged by the request itself and answered as data null.
    if (auto answer = PostReqToMap(base + "/local/api.grade/lastVersion", params)) {
      if (const auto* member = answer->if_contains("data")) data = *member;
    }
  }
  http::okReturn(ctx, std::move(data), 0);
}

}  // namespace grade::manage
