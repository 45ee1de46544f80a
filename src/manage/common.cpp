#include "manage/common.hpp"

#include "host/log.hpp"
#include "http/access.hpp"
#include "http/params.hpp"

namespace grade::manage {

void LogError(std::string_view text, std::source_location where) {
  NewLog().Error(LogMessage(text, where), text);
}

bool Require(http::Context& ctx, std::string_view value, std::string_view msg) {
  if (!value.empty()) return true;
  http::wrongReturn(ctx, msg, nullptr, -1);
  return false;
}

store::AuditWho Organiser(http::Context& ctx) {
  return {.actor = "organiser", .terminal = ctx.RemoteAddress(), .reason = http::PostParams(ctx, "reason")};
}

bool SignedInOrganiser(http::Context& ctx) {
  return http::CurrentAccess().Organiser(ctx.Req()[boost::beast::http::field::cookie]);
}

void StoreFailed(http::Context& ctx, const store::DbError& error, std::source_location where) {
  LogError(error.message, where);
  http::wrongReturn(ctx, error.message, nullptr, -1);
}

store::Fields ToFields(const std::map<std::string, std::string>& fields) {
  store::Fields out;
  for (const auto& [name, value] : fields) out.Set(name, value);
  return out;
}

void ShareRanks(std::vector<store::Result>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool tied = i > 0 && rows[i].total != "0" && rows[i].total == rows[i - 1].total;
    rows[i].rank = tied ? rows[i - 1].rank : static_cast<std::int64_t>(i + 1);
  }
}

}  // namespace grade::manage
