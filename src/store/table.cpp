/*
 * Turns page texts into LIMIT and OFFSET values, and runs the statements that the Table templates
 * assemble. Run prepares the SQL on the current connection, binds through BindAll and steps
 * through RunToEnd, returning the first error it meets.
 */
#include "store/table.hpp"

#include <limits>

#include "host/numbers.hpp"

namespace grade::store {

DbResult<Paging> ParsePaging(std::string_view page, std::string_view limit) {
  auto limit_value = ParseInteger(limit);
  if (!limit_value) return DbError{SQLITE_MISMATCH, "limit is not an integer: \"" + std::string(limit) + "\""};
  // Wide arithmetic: no page text can overflow the product.
  __int128 offset = (static_cast<__int128>(ParseInteger(page).value_or(0)) - 1) * *limit_value;
  Paging paging;
  paging.limit = *limit_value < 0 ? -1 : *limit_value;
  // Page 3 with limit 20 gives 40; page 0 or unreadable page text gives -20, which leaves the
  // offset at 0.
  if (offset > 0) {
    paging.offset = offset > std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                                      : static_cast<std::int64_t>(offset);
  }
  return paging;
}

namespace detail {

// The returned index lets Select bind its limit and offset right behind the WHERE values.
int BindAll(Statement& st, const std::vector<Value>& values, int first) {
  for (const auto& value : values) st.Bind(first++, value);
  return first;
}

DbResult<void> RunToEnd(Statement& st) {
  int rc;
  // Rows are discarded, since only reaching SQLITE_DONE matters here.
  while ((rc = st.Step()) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) return st.Error();
  return {};
}

DbResult<void> Run(std::string_view sql, const std::vector<Value>& binds) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Statement st(**conn, sql);
  if (!st.Ok()) return st.PrepareError();
  BindAll(st, binds);
  return RunToEnd(st);
}

std::string Quote(std::string_view name) {
  std::string quoted = "\"";
  quoted += name;
  quoted += '"';
  return quoted;
}

DbError UnknownColumn(std::string_view table, std::string_view name) {
  return {SQLITE_ERROR, "no such column: " + std::string(name) + " in " + std::string(table)};
}

}  // namespace detail

}  // namespace grade::store
