#include "manage/grade_log_full.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/numbers.hpp"
#include "host/xlsx_writer.hpp"
#include "http/download.hpp"
#include "http/params.hpp"
#include "manage/common.hpp"
#include "store/database.hpp"
#include "store/grade_item.hpp"
#include "store/grade_judges.hpp"
#include "store/audience.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/number_format.hpp"

namespace grade::manage {

namespace {

// The same totals as the ranking: the rule's expression over a round's live records.
std::string TotalExpression(std::string_view score_rule) {
  if (score_rule == "0") {
    return "(case when count(l.score)<3 then 0 else ((sum(l.score)- max(l.score)-min(l.score))/"
           "(count(l.score)-2)) end)";
  }
  if (score_rule == "1") return "(sum(l.score))/(count(l.score))";
  return "sum(l.score)";
}

// The ranking of a round whose record was deleted: the ranking query does not rank it (its round lookup
// finds nothing), so the same grouping runs here, followed by the round's live players nobody scored.
store::DbResult<std::vector<store::Result>> DeletedRoundRanking(const std::string& grade_id,
                                                                const store::GradeSetting& setting) {
  auto conn = store::CurrentConnection();
  if (!conn) return conn.error();
  std::string round_name;
  {
    store::Statement st(**conn, "SELECT name FROM kt_ev_grade WHERE id = ?");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, grade_id);
    if (st.Step() != SQLITE_ROW) return store::NotFoundError();
    round_name = st.Text(0);
  }
  std::vector<store::Result> rows;
  std::set<std::int64_t> ranked;
  {
    store::Statement st(**conn, "SELECT " + TotalExpression(setting.score_rule) +
                                    " as total,l.player_id,p.column_1,p.column_2,p.column_3,p.column_4,p.column_5,p.img"
                                    " FROM `kt_ev_grade_log` l left join kt_ev_grade_player p on p.id=l.player_id"
                                    " WHERE l.grade_id = ? AND l.delete_time IS NULL group by l.player_id"
                                    " order by total desc");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, grade_id);
    while (st.Step() == SQLITE_ROW) {
      rows.push_back(store::Result{.name = round_name, .player_id = st.Int(1), .img = st.Text(7), .total = st.Text(0),
                                   .rank = 0, .column_1 = st.Text(2), .column_2 = st.Text(3), .column_3 = st.Text(4),
                                   .column_4 = st.Text(5), .column_5 = st.Text(6)});
      ranked.insert(st.Int(1));
    }
  }
  auto players = store::GradePlayer::GetList({{"grade_id", grade_id}}, "1", store::kAllRowsLimit);
  for (const auto& p : players.list) {
    if (ranked.contains(p.id)) continue;
    rows.push_back(store::Result{.name = round_name, .player_id = p.id, .img = p.img, .total = "0", .rank = 0,
                                 .column_1 = p.column_1, .column_2 = p.column_2, .column_3 = p.column_3,
                                 .column_4 = p.column_4, .column_5 = p.column_5});
  }
  std::int64_t rank = 0;
  for (auto& row : rows) {
    row.total = store::FormatNumber(row.total, setting.round_num);
    row.rank = ++rank;
  }
  return rows;
}

// The ranking of a live round as the ranking gives it, or of a deleted one as above.
store::DbResult<std::vector<store::Result>> RoundRanking(const std::string& acid, const std::string& grade_id,
                                                         const store::GradeSetting& setting) {
  auto rows = store::GradeLog::Rank({{"acid", acid}, {"grade_id", grade_id}});
  if (rows || !store::IsNotFound(rows.error())) return rows;
  return DeletedRoundRanking(grade_id, setting);
}

// Live score records per player of a round (player id as text).
std::unordered_map<std::string, std::int64_t> RecordCounts(const std::string& grade_id) {
  std::unordered_map<std::string, std::int64_t> counts;
  auto conn = store::CurrentConnection();
  if (!conn) return counts;
  store::Statement st(**conn, "SELECT player_id,count(*) FROM `kt_ev_grade_log` WHERE grade_id = ? AND delete_time IS NULL"
                              " group by player_id");
  if (!st.Ok()) return counts;
  st.Bind(1, grade_id);
  while (st.Step() == SQLITE_ROW) counts[st.Text(0)] = st.Int(1);
  return counts;
}

// A score as a numeric cell when it is a number; other text stays text.
XlsxCell ScoreCell(const std::string& text) {
  if (auto x = ParseNumber(text)) return *x;
  return text;
}

XlsxCell TimeCell(std::int64_t seconds) {
  if (seconds <= 0) return std::monostate{};
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// "0", "0.0", "0.00" ...: the activity's decimals as a number format.
std::string DecimalsFormat(const std::string& round_num) {
  int n = 0;
  if (auto x = ParseNumber(round_num); x && *x >= 0 && *x <= 10) n = static_cast<int>(*x);
  return n == 0 ? "0" : "0." + std::string(static_cast<std::size_t>(n), '0');
}

const std::string& Column(const store::Result& r, int i) {
  const std::string* columns[] = {&r.column_1, &r.column_2, &r.column_3, &r.column_4, &r.column_5};
  return *columns[i];
}

}  // namespace

void GradeLogFull::ExportFull(http::Context& ctx) {
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "grade_id不能为空")) return;
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "acid不能为空")) return;
  auto setting = store::GradeSetting::Detail(acid);
  if (!setting) return StoreFailed(ctx, setting.error());
  auto ranking = RoundRanking(acid, grade_id, *setting);
  if (!ranking && !store::IsNotFound(ranking.error())) return StoreFailed(ctx, ranking.error());
  std::vector<store::Result> rows = ranking ? std::move(*ranking) : std::vector<store::Result>{};
  ShareRanks(rows);
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) return StoreFailed(ctx, info.error());
  const auto judges = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit).list;
  const auto items = store::GradeItem::GetList({{"acid", acid}}).list;
  const auto records = store::GradeLog::GetList({{"grade_id", grade_id}}, "1", store::kRoundRecordsLimit).list;
  const auto item_scores = store::GradeLogItem::GetList({{"grade_id", grade_id}}).list;

  // The player columns: those with a caption, and any other that holds data.
  const std::string* captions[] = {&info->column_1, &info->column_2, &info->column_3, &info->column_4, &info->column_5};
  std::vector<int> shown;
  for (int i = 0; i < 5; ++i) {
    bool data = false;
    for (const auto& r : rows) data = data || !Column(r, i).empty();
    if (!captions[i]->empty() || data) shown.push_back(i);
  }
  auto caption = [&](int i) { return captions[i]->empty() ? "字段" + std::to_string(i + 1) : *captions[i]; };

  // Judges in their order; a judge who is gone but whose records remain keeps a column of its own.
  std::vector<std::pair<std::string, std::string>> judge_columns;  // id, name
  std::set<std::string> known;
  for (const auto& j : judges) {
    judge_columns.emplace_back(std::to_string(j.id), j.info.empty() ? "评委" + std::to_string(j.id) : j.info);
    known.insert(std::to_string(j.id));
  }
  for (const auto& l : records) {
    if (known.insert(l.judges_id).second) judge_columns.emplace_back(l.judges_id, "评委" + l.judges_id + "（已删除）");
  }
  // Items of live records only: deleting or clearing records leaves their item scores behind.
  std::map<std::string, const store::GradeLog*> by_id;
  std::map<std::pair<std::string, std::string>, const store::GradeLog*> by_player_judge;
  auto counts = RecordCounts(grade_id);
  for (const auto& l : records) {
    by_id[std::to_string(l.id)] = &l;
    by_player_judge[{l.player_id, l.judges_id}] = &l;
  }
  std::map<std::pair<std::string, std::string>, std::string> item_of;  // (record id, item id) -> score
  for (const auto& it : item_scores) {
    if (by_id.contains(it.grade_log_id)) item_of[{it.grade_log_id, it.item_id}] = it.score;
  }

  XlsxBookSheet results{.name = "成绩表", .titles = {"名次"}, .rows = {}, .number_format = DecimalsFormat(setting->round_num)};
  for (int i : shown) results.titles.push_back(caption(i));
  results.titles.insert(results.titles.end(), {"最终得分", "评分数"});
  for (const auto& [id, name] : judge_columns) {
    results.titles.push_back(name);
    for (const auto& item : items) results.titles.push_back(name + "·" + item.name);
  }
  for (const auto& r : rows) {
    XlsxRow row{r.rank};
    for (int i : shown) row.push_back(Column(r, i));
    const std::string player = std::to_string(r.player_id);
    const std::int64_t count = counts.contains(player) ? counts[player] : 0;
    // A player nobody scored has no total yet, which is not a total of 0.
    row.push_back(count ? ScoreCell(r.total) : XlsxCell{});
    row.push_back(count);
    for (const auto& [judge, name] : judge_columns) {
      auto found = by_player_judge.find({player, judge});
      const store::GradeLog* log = found == by_player_judge.end() ? nullptr : found->second;
      row.push_back(log ? ScoreCell(log->score) : XlsxCell{});
      for (const auto& item : items) {
        auto score = log ? item_of.find({std::to_string(log->id), std::to_string(item.id)}) : item_of.end();
        row.push_back(score == item_of.end() ? XlsxCell{} : ScoreCell(score->second));
      }
    }
    results.rows.push_back(std::move(row));
  }

  std::unordered_map<std::int64_t, const store::Result*> players;
  for (const auto& r : rows) players[r.player_id] = &r;
  std::map<std::string, std::string> judge_names(judge_columns.begin(), judge_columns.end());
  XlsxBookSheet detail{.name = "打分记录", .titles = {"记录id", "评委", "类型"}, .rows = {},
                   .number_format = results.number_format};
  for (int i : shown) detail.titles.push_back(caption(i));
  detail.titles.push_back("分数");
  for (const auto& item : items) detail.titles.push_back(item.name);
  detail.titles.insert(detail.titles.end(), {"打分时间", "修改时间"});
  for (const auto& l : records) {
    XlsxRow row{l.id, judge_names[l.judges_id], std::string(l.judges_type == "1" ? "观众" : "评委")};
    const auto player = players.find(ParseInteger(l.player_id).value_or(0));
    for (int i : shown) row.push_back(player == players.end() ? std::string() : Column(*player->second, i));
    row.push_back(ScoreCell(l.score));
    for (const auto& item : items) {
      auto score = item_of.find({std::to_string(l.id), std::to_string(item.id)});
      row.push_back(score == item_of.end() ? XlsxCell{} : ScoreCell(score->second));
    }
    row.push_back(TimeCell(l.create_time));
    row.push_back(l.update_time > l.create_time ? TimeCell(l.update_time) : XlsxCell{});
    detail.rows.push_back(std::move(row));
  }

  auto workbook = ToExcelBook({results, detail});
  if (!workbook) {
    LogError(workbook.error());
    return http::wrongReturn(ctx, workbook.error(), nullptr, -1);
  }
  http::ResponseXls(ctx, std::move(*workbook), "完整成绩表");
}

void GradeLogFull::KeptRounds(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  auto conn = store::CurrentConnection();
  if (!conn) return StoreFailed(ctx, conn.error());
  store::Statement st(**conn,
                      "SELECT l.grade_id,count(*),g.name FROM `kt_ev_grade_log` l left join kt_ev_grade g on g.id=l.grade_id"
                      " WHERE l.acid = ? AND l.delete_time IS NULL AND (g.id IS NULL OR g.delete_time IS NOT NULL)"
                      " group by l.grade_id order by min(l.id)");
  if (!st.Ok()) return StoreFailed(ctx, st.PrepareError());
  st.Bind(1, acid);
  boost::json::array list;
  while (st.Step() == SQLITE_ROW) {
    list.push_back(boost::json::object{{"id", st.Text(0)}, {"name", st.Text(2)}, {"records", st.Int(1)}});
  }
  const auto count = static_cast<std::int64_t>(list.size());
  http::okReturn(ctx, std::move(list), count);
}

void GradeLogFull::KeptRank(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "场次id不能为空")) return;
  auto setting = store::GradeSetting::Detail(acid);
  if (!setting) return StoreFailed(ctx, setting.error());
  auto rows = RoundRanking(acid, grade_id, *setting);
  if (!rows && store::IsNotFound(rows.error())) return http::okReturn(ctx, boost::json::array{}, 0);
  if (!rows) return StoreFailed(ctx, rows.error());
  // Each row also says how many live records the player has, so that a page can tell "not yet scored"
  // (or too few scores for the rule) from a real total of 0.
  auto counts = RecordCounts(grade_id);
  // With the activity's voting on, the rows are weighed as every ranking weighs them, parts appended.
  const auto ranking = store::WithAudience(std::move(*rows), acid, grade_id);
  auto list = store::RankingJson(ranking).as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto found = counts.find(std::to_string(ranking.rows[i].player_id));
    list[i].as_object()["num"] = found == counts.end() ? 0 : found->second;
  }
  http::okReturn(ctx, std::move(list), 0);
}

}  // namespace grade::manage
