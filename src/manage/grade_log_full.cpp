/*
 * Builds the full score workbook of a round and serves the rounds whose records outlived them. The
 * export first reads everything it needs, answering any failure before a sheet is begun. It then
 * settles the player, judge and item columns once: the first sheet has a row per ranked player,
 * the second a row per score record. Its lookup maps hold pointers into the lists read, so those
 * lists must stay unchanged until the rows are built. KeptRounds lists the removed rounds that
 * still have records, and KeptRank ranks one of them through the same read as the export.
 */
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
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/round_result.hpp"

namespace grade::manage {

namespace {

// The result of a round, live or deleted (a deleted round's records are still ranked).
store::DbResult<store::RoundResultRef> RoundRanking(const std::string& acid, const std::string& grade_id) {
  return store::RoundResults::Read({{"acid", acid}, {"grade_id", grade_id}}, false, true);
}

// A time of zero or less means none was recorded and gives an empty cell, not a date in 1970.
XlsxCell TimeCell(std::int64_t seconds) {
  if (seconds <= 0) return std::monostate{};
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

// The index must be 0 to 4 and is not checked. The result refers into r, so r has to outlive it.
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
  auto ranking = RoundRanking(acid, grade_id);
  // A ranking that is not found is no failure here: the export goes on without ranked players, and
  // records that exist still reach the second sheet.
  if (!ranking && !store::IsNotFound(ranking.error())) return StoreFailed(ctx, ranking.error());
  // The empty result gives the reference below something to bind to when there is no ranking. Both
  // it and ranking must live as long as result is used.
  const store::RoundResult none;
  const store::RoundResult& result = ranking ? **ranking : none;
  std::vector<store::Result> rows = result.Rows();
  auto info = store::GradePlayerInfo::Detail(grade_id, acid);
  if (!info) return StoreFailed(ctx, info.error());
  // A workbook missing a list would look complete: any failed list fails the export.
  const auto judge_list = store::GradeJudges::GetList({{"acid", acid}}, "1", store::kAllRowsLimit);
  const auto item_list = store::GradeItem::GetList({{"acid", acid}});
  const auto record_list = store::GradeLog::GetList({{"grade_id", grade_id}}, "1", store::kRoundRecordsLimit);
  const auto item_score_list = store::GradeLogItem::GetList({{"grade_id", grade_id}});
  for (const auto* error : {&judge_list.error, &item_list.error, &record_list.error, &item_score_list.error})
    if (*error) return StoreFailed(ctx, **error);
  const auto& judges = judge_list.list;
  const auto& items = item_list.list;
  const auto& records = record_list.list;
  const auto& item_scores = item_score_list.list;

  // The player columns: those with a caption, and any other that holds data.
  const std::string* captions[] = {&info->column_1, &info->column_2, &info->column_3, &info->column_4, &info->column_5};
  std::vector<int> shown;
  // With captions for columns 1 and 3 and one player holding text in column 4, shown becomes 0, 2,
  // 3, and the column without a caption is titled "字段4". Both sheets use this list, so their
  // player columns agree.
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
    // insert reports whether the id is new, so a judge with many records still gets a single
    // column, placed after the listed judges.
    if (known.insert(l.judges_id).second) judge_columns.emplace_back(l.judges_id, "评委" + l.judges_id + "（已删除）");
  }
  // Items of live records only: deleting or clearing records leaves their item scores behind.
  std::map<std::string, const store::GradeLog*> by_id;
  std::map<std::pair<std::string, std::string>, const store::GradeLog*> by_player_judge;
  for (const auto& l : records) {
    by_id[std::to_string(l.id)] = &l;
    // Should a player have two records under one judge id, the later one in the list takes the
    // place in the first sheet; the second sheet shows both.
    by_player_judge[{l.player_id, l.judges_id}] = &l;
  }
  std::map<std::pair<std::string, std::string>, std::string> item_of;  // (record id, item id) -> score
  for (const auto& it : item_scores) {
    // The record id is part of the key because an item id repeats in every record that scores it.
    if (by_id.contains(it.grade_log_id)) item_of[{it.grade_log_id, it.item_id}] = it.score;
  }

  // From here the titles and the row loop below must add their columns in the same order and under
  // the same conditions, or the cells slip under wrong titles.
  XlsxBookSheet results{.name = "成绩表", .titles = {"名次", "并列"}, .rows = {}, .number_format = DecimalsFormat(setting->round_num)};
  for (int i : shown) results.titles.push_back(caption(i));
  // With voting on, the parts of the total as the big screen shows them.
  if (result.weighted) results.titles.insert(results.titles.end(), {"评委成绩", "观众成绩", "观众票数", "观众平均分"});
  // With deductions in the round, their own column: the final total is after them.
  if (result.penalised) results.titles.push_back("扣分");
  results.titles.insert(results.titles.end(), {"最终得分", "评分数"});
  // Each judge takes one column for the total and one per item, so 3 judges and 4 items add 15
  // columns.
  for (const auto& [id, name] : judge_columns) {
    results.titles.push_back(name);
    for (const auto& item : items) results.titles.push_back(name + "·" + item.name);
  }
  for (const auto& p : result.players) {
    const auto& r = p.row;
    XlsxRow row{p.place, p.tied ? std::string("并列") : std::string()};
    for (int i : shown) row.push_back(Column(r, i));
    if (result.weighted) {
      // An empty cell keeps a missing part apart from a real score of 0. Without votes the count
      // still shows 0, while the audience's total and average stay blank.
      row.push_back(p.state == store::ResultState::kScored ? NumberCell(p.judges_total) : XlsxCell{});
      row.push_back(p.audience_count > 0 ? NumberCell(p.audience_total) : XlsxCell{});
      row.push_back(p.audience_count);
      row.push_back(p.audience_count > 0 ? NumberCell(p.audience_average) : XlsxCell{});
    }
    if (result.penalised) row.push_back(NumberCell(p.penalty));
    // A player without a result says why, never a total of 0.
    row.push_back(p.state == store::ResultState::kScored ? NumberCell(r.total) : XlsxCell{store::StateText(p)});
    row.push_back(p.scores);
    const std::string player = std::to_string(r.player_id);
    for (const auto& [judge, name] : judge_columns) {
      // Records carry their player and judge ids as text, so the numeric player id was turned into
      // text for this key.
      auto found = by_player_judge.find({player, judge});
      const store::GradeLog* log = found == by_player_judge.end() ? nullptr : found->second;
      row.push_back(log ? NumberCell(log->score) : XlsxCell{});
      for (const auto& item : items) {
        // Without a record the search result is set to end(), so the single test below covers both
        // a missing record and a missing item score. The blank cells are still added to keep later
        // judges in their columns.
        auto score = log ? item_of.find({std::to_string(log->id), std::to_string(item.id)}) : item_of.end();
        row.push_back(score == item_of.end() ? XlsxCell{} : NumberCell(score->second));
      }
    }
    results.rows.push_back(std::move(row));
  }

  // The map points into rows, which must not be changed or reordered from here on.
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
    // The lookup finds a name for every record, since each record's judge id was given a column
    // above; the [] therefore adds no blank entries.
    XlsxRow row{l.id, judge_names[l.judges_id], std::string(l.judges_type == "1" ? "观众" : "评委")};
    // An id that is not a number is looked up as 0. When no ranked player matches, the player
    // cells stay empty and the record is listed all the same.
    const auto player = players.find(ParseInteger(l.player_id).value_or(0));
    for (int i : shown) row.push_back(player == players.end() ? std::string() : Column(*player->second, i));
    row.push_back(NumberCell(l.score));
    for (const auto& item : items) {
      auto score = item_of.find({std::to_string(l.id), std::to_string(item.id)});
      row.push_back(score == item_of.end() ? XlsxCell{} : NumberCell(score->second));
    }
    row.push_back(TimeCell(l.create_time));
    // The change time is shown only when it is later than the creation, so a record never changed
    // since leaves the cell blank.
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
  // The left join keeps records whose round has no row at all, and the last condition adds rounds
  // marked deleted; a live round is left out. Rounds come in the order of their earliest remaining
  // record.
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
  // The count is taken before the list is moved into the reply, as a moved list no longer has a
  // dependable size.
  const auto count = static_cast<std::int64_t>(list.size());
  http::okReturn(ctx, std::move(list), count);
}

void GradeLogFull::KeptRank(http::Context& ctx) {
  const std::string acid = http::GetParams(ctx, "acid");
  if (!Require(ctx, acid, "活动id不能为空")) return;
  const std::string grade_id = http::GetParams(ctx, "grade_id");
  if (!Require(ctx, grade_id, "场次id不能为空")) return;
  auto ranking = RoundRanking(acid, grade_id);
  // A round that is not found is answered as an empty list with success; other errors are reported
  // as failures.
  if (!ranking && store::IsNotFound(ranking.error())) return http::okReturn(ctx, boost::json::array{}, 0);
  if (!ranking) return StoreFailed(ctx, ranking.error());
  // Each row also carries num, the player's live records, as it always did.
  auto list = store::RoundResultJson(**ranking).as_array();
  // Entries and players are paired by position, so RoundResultJson must give one entry per player
  // in the order of players.
  for (std::size_t i = 0; i < list.size(); ++i) list[i].as_object()["num"] = (*ranking)->players[i].scores;
  http::okReturn(ctx, std::move(list), 0);
}

}  // namespace grade::manage
