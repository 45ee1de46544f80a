/*
 * Writes test records through the store's own types and reads them back, throwing when a step
 * fails so that a test never goes on with half its data. The store calls and the raw SQL both need
 * a current store connection, which must be set up beforehand.
 */
#include "support/live_seed.hpp"

#include <stdexcept>

#include "store/active.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"

namespace grade::test {

namespace {

store::Connection& Conn() {
  auto conn = store::CurrentConnection();
  if (!conn) throw std::runtime_error("no database: " + conn.error().message);
  return **conn;
}

}  // namespace

std::string LiveSeed::Activity(const std::string& name) {
  Check(store::Active::Create({{"active_name", name}, {"begin_time", "0"}, {"end_time", "4102444800"}}), "activity");
  // The id is taken as the highest in the table, so nobody else may create an activity in between.
  store::Statement st(Conn(), "SELECT max(id) FROM kt_active");
  if (!st.Ok() || st.Step() != SQLITE_ROW) throw std::runtime_error("activity id");
  return std::to_string(st.Int(0));
}

std::string LiveSeed::Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                             const std::string& name) {
  // The qualified name is needed because this overload hides the base one. Sort "3" and name "Ann"
  // give the columns "3", "Ann" and three empty ones.
  return ScoreSeed::Player(acid, grade_id, sort, {sort, name, "", "", ""});
}

void LiveSeed::Setting(const std::string& acid, const std::string& column, const std::string& value) {
  // Called for its side effect: the settings record has to exist before Edit can change a column
  // of it.
  if (auto setting = store::GradeSetting::Detail(acid); !setting)
    throw std::runtime_error("settings: " + setting.error().message);
  Check(store::GradeSetting::Edit({{"acid", acid}}, {{column, value}}), "settings");
}

void LiveSeed::DropCaptions(const std::string& grade_id) {
  Check(store::GradePlayerInfo::Del({{"grade_id", grade_id}}), "captions");
}

void LiveSeed::Exec(std::string_view sql) { Check(Conn().Exec(sql), "exec"); }

std::vector<store::GradeLog> LiveSeed::Logs(const std::string& player_id, const std::string& judges_id) {
  // A limit of -1 means no limit, so page 1 holds every match.
  auto logs = store::GradeLog::GetList({{"player_id", player_id}, {"judges_id", judges_id}}, "1", "-1");
  // A failed query is reported beside the list; unchecked, it would look like a judge without
  // scores.
  if (logs.error) throw std::runtime_error("score records: " + logs.error->message);
  return logs.list;
}

std::vector<store::GradeLogItem> LiveSeed::Items(const std::string& grade_log_id) {
  auto items = store::GradeLogItem::GetList({{"grade_log_id", grade_log_id}});
  if (items.error) throw std::runtime_error("item scores: " + items.error->message);
  return items.list;
}

}  // namespace grade::test
