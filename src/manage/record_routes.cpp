/*
 * Carries the parts of the shared handlers that do not depend on the record type, so that the
 * templates in the header can call them.
 */
#include "manage/record_routes.hpp"

#include "store/audit.hpp"

namespace grade::manage {

bool IsLimitError(const store::DbError& error) {
  // As store::ParsePaging words it; nothing else a list reports starts so.
  return error.code == SQLITE_MISMATCH && error.message.starts_with("limit is not an integer");
}

std::optional<store::Conditions> RequireQuery(http::Context& ctx, std::span<const Key> keys) {
  store::Conditions conditions;
  for (const auto& key : keys) {
    std::string value = http::GetParams(ctx, key.name);
    // Require has sent the answer by now, so the caller only returns.
    if (!Require(ctx, value, key.missing)) return std::nullopt;
    conditions.Set(std::string(key.name), std::move(value));
  }
  return conditions;
}

void AuditedWrite(http::Context& ctx, const store::Conditions& scores, std::string_view action,
                  const std::function<store::DbResult<void>()>& change, void (*refresh)(std::string_view acid),
                  std::string_view acid) {
  auto written = store::AuditedChange(scores, action, Organiser(ctx), change);
  // The failure is logged at once but answered last, after the refresh, so that the screens
  // re-read even when nothing was changed.
  if (!written) LogError(written.error().message);
  if (refresh) refresh(acid);
  if (!written) return http::wrongReturn(ctx, written.error().message, nullptr, -1);
  http::okReturn(ctx, nullptr, 0);
}

}  // namespace grade::manage
