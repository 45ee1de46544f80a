/*
 * Small steps the management handlers share: checking a parameter, answering and logging a
 * failure, naming who makes a change, and turning text into store fields or workbook cells.
 */
#include "manage/common.hpp"

#include "host/log.hpp"
#include "host/numbers.hpp"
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

// The caller's location is handed on, so the log entry points at the handler that failed and not
// at this helper.
void StoreFailed(http::Context& ctx, const store::DbError& error, std::source_location where) {
  LogError(error.message, where);
  http::wrongReturn(ctx, error.message, nullptr, -1);
}

store::Fields ToFields(const std::map<std::string, std::string>& fields) {
  store::Fields out;
  for (const auto& [name, value] : fields) out.Set(name, value);
  return out;
}

XlsxCell NumberCell(const std::string& text) {
  if (auto x = ParseNumber(text)) return *x;
  return text;
}

std::string DecimalsFormat(const std::string& round_num) {
  int n = 0;
  // The range is tested before the cast, and whatever fails it counts as no decimals: "2" gives
  // "0.00", while "11", "-1" and "abc" give "0".
  if (auto x = ParseNumber(round_num); x && *x >= 0 && *x <= 10) n = static_cast<int>(*x);
  return n == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(n), '0');
}

}  // namespace grade::manage
