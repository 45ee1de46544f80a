/*
 * Reads the audit trail of one activity and answers it as a JSON page or as a workbook. Both ways
 * build their conditions with the same filter helper and read through the same store list, so a
 * filter means the same on screen and in the export. The export then loads the names of rounds,
 * players, judges and items once each and looks them up for every row, where a query per row would
 * be slow.
 */
#include "manage/grade_audit.hpp"

#include <boost/json/parse.hpp>

#include <ctime>
#include <map>

#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/active.hpp"
#include "store/audit.hpp"
#include "store/database.hpp"
#include "store/limits.hpp"

namespace grade::manage {

namespace {

// The activity always limits the list. The other keys are set even when the request leaves them
// out, with the text GetParams returns for them.
store::Conditions Filters(http::Context& ctx, const std::string& acid) {
  store::Conditions conditions{{"acid", acid}};
  for (const char* key : {"grade_id", "player_id", "judges_id", "from", "to"})
    conditions.Set(key, http::GetParams(ctx, key));
  return conditions;
}

// Formats in the server's time zone. localtime_r fills the caller's own struct, so simultaneous
// requests do not share a buffer; the 19 characters of the pattern fit the array for four-digit
// years.
std::string LocalTime(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// An action without a label here gives an empty cell, so a new kind of trail row needs its line
// added.
const char* ActionName(const std::string& action) {
  if (action == "created") return "新建";
  if (action == "changed") return "修改";
  if (action == "deleted") return "删除";
  if (action == "cleared") return "清空";
  if (action == "round-deleted") return "删除场次";
  if (action == "restored") return "恢复数据";
  if (action == "penalised") return "扣分";
  if (action == "penalty-withdrawn") return "撤销扣分";
  return "";
}

// Every actor but the two named ones is shown as the organiser, which covers the "organiser" that
// Organiser() writes.
const char* ActorName(const std::string& actor) {
  if (actor == "judge") return "评委端";
  if (actor == "event-pc") return "本机";
  return "管理员";
}

// Names by id of one table's rows of the activity, deleted ones too: the trail outlives what it names. A
// failed read names nothing (the ids still stand beside the empty names).
std::map<std::string, std::string> NamesOf(std::string_view table, std::string_view name, const std::string& acid) {
  std::map<std::string, std::string> names;
  auto conn = store::CurrentConnection();
  if (!conn) return names;
  // Table and column names cannot be bound as parameters and are joined into the statement, so
  // callers must pass fixed names as Export does, never request text. The activity id is bound.
  store::Statement st(**conn, "SELECT id, " + std::string(name) + " FROM " + std::string(table) + " WHERE acid = ?");
  if (!st.Ok()) return names;
  st.Bind(1, acid);
  while (st.Step() == SQLITE_ROW) names[st.Text(0)] = st.Text(1);
  return names;
}

std::string NameOf(const std::map<std::string, std::string>& names, const std::string& id) {
  auto found = names.find(id);
  return found == names.end() ? std::string() : found->second;
}

// Item scores (a JSON object of item id to score) as "项目名 分数" pairs.
std::string ItemPairs(const std::string& items, const std::map<std::string, std::string>& item_names) {
  if (items.empty()) return {};
  boost::system::error_code ec;
  auto value = boost::json::parse(items, ec);
  // Text that is not a JSON object is shown as it was stored, so the row keeps its content.
  if (ec || !value.is_object()) return items;
  std::string text;
  for (const auto& [id, score] : value.as_object()) {
    if (!text.empty()) text += "，";
    auto name = NameOf(item_names, std::string(id));
    // An item without a known name is shown by its id: {"7":"9.5"} becomes "项目7 9.5".
    text += name.empty() ? "项目" + std::string(id) : name;
    text += " ";
    text += score.is_string() ? std::string(score.as_string()) : std::string();
  }
  return text;
}

// A judge terminal's trail entry names its sender id and, after "@", its address.
std::pair<std::string, std::string> AddressAndTerminal(const store::GradeAudit& row) {
  if (row.actor != "judge") return {row.terminal, {}};
  // The last "@" divides the text, so a sender id may contain one itself: "a@b@host" gives the
  // address "host" and the terminal "a@b". Without any "@" the whole text is the terminal and the
  // address stays empty.
  const auto at = row.terminal.rfind('@');
  if (at == std::string::npos) return {{}, row.terminal};
  return {row.terminal.substr(at + 1), row.terminal.substr(0, at)};
}

}  // namespace

void GradeAudit::GetList(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  // Without paging parameters, the first page of 20.
  auto given_or = [&ctx](const char* key, std::string_view fallback) {
    std::string value = http::GetParams(ctx, key);
    return value.empty() ? std::string(fallback) : value;
  };
  const std::string page = given_or("page", "1"), limit = given_or("limit", "20");
  auto result = store::AuditList(Filters(ctx, acid), page, limit);
  if (result.error) return StoreFailed(ctx, *result.error);
  http::okReturn(ctx, ToJson(result.list), result.count);
}

void GradeAudit::Export(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  auto result = store::AuditList(Filters(ctx, acid), "1", store::kExportLimit);
  if (result.error) return StoreFailed(ctx, *result.error);
  // Names beside the ids, so that an organiser reads the trail without the management page.
  auto active = store::Active::GetActive(acid);
  // An activity that cannot be read leaves its name blank and does not stop the export.
  const std::string activity = active ? active->active_name : std::string();
  const auto rounds = NamesOf("kt_ev_grade", "name", acid);
  const auto players = NamesOf("kt_ev_grade_player", "column_1", acid);
  const auto judges = NamesOf("kt_ev_grade_judges", "info", acid);
  const auto items = NamesOf("kt_ev_grade_item", "name", acid);
  std::vector<XlsxRow> rows;
  rows.reserve(result.list.size());
  for (const auto& row : result.list) {
    auto [address, terminal] = AddressAndTerminal(row);
    // The cells must keep the order and number of the titles given to ToExcel below; a column
    // added here needs its title at the same place.
    rows.push_back({LocalTime(row.create_time), activity, row.grade_id, NameOf(rounds, row.grade_id), row.player_id,
                    NameOf(players, row.player_id), row.judges_id, NameOf(judges, row.judges_id), row.grade_log_id,
                    std::string(ActorName(row.actor)), address, terminal,
                    std::string(ActionName(row.action)), row.old_score, row.new_score, ItemPairs(row.old_items, items),
                    ItemPairs(row.new_items, items), row.reason});
  }
  auto workbook = ToExcel({"时间", "活动", "场次id", "场次", "选手id", "选手", "评委id", "评委", "打分记录id", "操作者",
                           "地址", "终端", "操作", "原总分", "新总分", "原评分项", "新评分项", "原因"},
                          rows);
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "审计记录");
}

}  // namespace grade::manage
