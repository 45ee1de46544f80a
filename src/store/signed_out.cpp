/*
 * Both operations start by deleting the sessions that have already ended, on the current
 * connection, and return that error if the deletion fails. Live can therefore read the whole table
 * without a time filter of its own, and rows get cleared out without a separate cleanup job.
 */
#include "store/signed_out.hpp"

namespace grade::store {

namespace {

DbResult<void> DeleteEnded(Connection& conn, std::int64_t now) {
  // The end itself counts as ended: at now = 1000, a row with 1000 goes and one with 1001 stays.
  Statement st(conn, "DELETE FROM kt_ev_signed_out WHERE expire_time <= ?");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, now);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

}  // namespace

DbResult<std::map<std::string, std::int64_t, std::less<>>> SignedOutSessions::Live(std::int64_t now) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  if (auto deleted = DeleteEnded(**conn, now); !deleted) return deleted.error();
  Statement st(**conn, "SELECT sid, expire_time FROM kt_ev_signed_out");
  if (!st.Ok()) return st.PrepareError();
  std::map<std::string, std::int64_t, std::less<>> live;
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) live[st.Text(0)] = st.Int(1);
  // A failed step also leaves the loop, and a half-filled map must not pass for the full list.
  if (rc != SQLITE_DONE) return st.Error();
  return live;
}

DbResult<void> SignedOutSessions::Add(std::string_view sid, std::int64_t end, std::int64_t now) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  if (auto deleted = DeleteEnded(**conn, now); !deleted) return deleted.error();
  Statement st(**conn, "INSERT OR REPLACE INTO kt_ev_signed_out (sid, expire_time) VALUES (?, ?)");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, sid);
  st.Bind(2, end);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

}  // namespace grade::store
