/*
 * Keeps an activity's time limit and the overtime notes of its rounds, using prepared statements
 * on the current connection. A missing connection, a failed prepare or a failed step ends the call
 * with that error. The limit sits on the activity's live settings row, while a note is keyed by
 * round and player, so recording the same pair again replaces or removes what OfRound lists.
 */
#include "store/overtime.hpp"

#include "host/numbers.hpp"

namespace grade::store {

DbResult<std::int64_t> Overtimes::TimerSeconds(std::string_view acid) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  // Should an activity have several live settings rows, the one with the highest id decides.
  Statement st(**conn,
               "SELECT timer_seconds FROM kt_ev_grade_setting WHERE acid = ? AND delete_time IS NULL"
               " ORDER BY id DESC LIMIT 1");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, acid);
  const int rc = st.Step();
  // A NULL column reads as 0, the same as no settings row at all.
  if (rc == SQLITE_ROW) return st.IsNull(0) ? 0 : st.Int(0);
  if (rc != SQLITE_DONE) return st.Error();
  return 0;
}

DbResult<void> Overtimes::SetTimerSeconds(std::string_view acid, std::int64_t seconds) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  // An activity without a live settings row matches nothing, which still ends in SQLITE_DONE: the
  // call succeeds and stores no limit.
  Statement st(**conn, "UPDATE kt_ev_grade_setting SET timer_seconds = ? WHERE acid = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, seconds);
  st.Bind(2, acid);
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

DbResult<void> Overtimes::Record(std::string_view acid, std::string_view grade_id, std::string_view player_id,
                                 std::int64_t limit_seconds, std::int64_t used_seconds) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  // Time exactly at the limit is not overtime: with a limit of 300, 300 used deletes the note and
  // 301 stores one.
  if (used_seconds <= limit_seconds) {
    Statement st(**conn, "DELETE FROM kt_ev_grade_overtime WHERE grade_id = ? AND player_id = ?");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, grade_id);
    st.Bind(2, player_id);
    if (st.Step() != SQLITE_DONE) return st.Error();
    return {};
  }
  Statement st(**conn,
               "INSERT INTO kt_ev_grade_overtime (acid, grade_id, player_id, limit_seconds, used_seconds, create_time)"
               " VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (grade_id, player_id) DO UPDATE SET"
               " limit_seconds = excluded.limit_seconds, used_seconds = excluded.used_seconds,"
               " create_time = excluded.create_time");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, acid);
  st.Bind(2, grade_id);
  st.Bind(3, player_id);
  st.Bind(4, limit_seconds);
  st.Bind(5, used_seconds);
  st.Bind(6, Now());
  if (st.Step() != SQLITE_DONE) return st.Error();
  return {};
}

DbResult<std::vector<Overtime>> Overtimes::OfRound(std::string_view grade_id) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  // The cast gives numeric order: as text, player "10" would come before "9".
  Statement st(**conn,
               "SELECT player_id, limit_seconds, used_seconds FROM kt_ev_grade_overtime WHERE grade_id = ?"
               " ORDER BY CAST(player_id AS INTEGER)");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, grade_id);
  std::vector<Overtime> list;
  int rc;
  // A player id that is not an integer is listed as 0.
  while ((rc = st.Step()) == SQLITE_ROW)
    list.push_back({ParseInteger(st.Text(0)).value_or(0), st.Int(1), st.Int(2)});
  if (rc != SQLITE_DONE) return st.Error();
  return list;
}

}  // namespace grade::store
