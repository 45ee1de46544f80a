// What the management handlers share: required-parameter checks, error entries, records as JSON.
#pragma once

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

#include <map>
#include <optional>
#include "host/source_location.hpp"
#include <string>
#include <string_view>
#include <vector>

#include "host/xlsx_writer.hpp"
#include "http/context.hpp"
#include "store/audit.hpp"
#include "store/database.hpp"
#include "store/table.hpp"
#include "store/value.hpp"

namespace grade::manage {

// The answers to the two parameters that most handlers require.
inline constexpr const char* kNoAcid = "活动id不能为空";
inline constexpr const char* kNoGrade = "场次id不能为空";

// An error entry whose message and single extra value are both the text.
void LogError(std::string_view text, std::source_location where = std::source_location::current());

// A number as a numeric cell of a workbook; other text stays text.
XlsxCell NumberCell(const std::string& text);
// "0", "0.0", "0.00" ...: the activity's decimals (round_num) as a cell's number format.
std::string DecimalsFormat(const std::string& round_num);

// Answers the error reply with msg when value is empty; true when the handler may go on.
bool Require(http::Context& ctx, std::string_view value, std::string_view msg);

// The organiser as the audit trail names it: the client's address and the optional "reason" parameter.
store::AuditWho Organiser(http::Context& ctx);

// Whether the request carries a signed-in organiser session: a change from the event PC without one is
// named as the event PC's.
bool SignedInOrganiser(http::Context& ctx);

// The error reply of a failed storage operation: code -1 and the error text, also logged. A write that
// failed is never answered as success.
void StoreFailed(http::Context& ctx, const store::DbError& error,
                 std::source_location where = std::source_location::current());

// A field list read from the request as the record operations take it.
store::Fields ToFields(const std::map<std::string, std::string>& fields);

// A record (or a list of them) in its JSON form: fields in declaration order.
template <class T>
boost::json::value ToJson(const T& value) {
  return boost::json::value_from(value);
}

// The record of a single-record read: the record found, or the all-empty record when nothing matched.
// Any other storage error is answered (code -1, logged) and gives no record.
template <class R>
std::optional<R> FoundOrEmpty(http::Context& ctx, store::DbResult<R> result,
                              std::source_location where = std::source_location::current()) {
  if (result) return std::move(*result);
  if (store::IsNotFound(result.error())) return R{};
  StoreFailed(ctx, result.error(), where);
  return std::nullopt;
}

}  // namespace grade::manage
