// The hand-written listing of score records, and the judges' ranking of a round (computed by the round's
// result).
#include <string>

#include "store/grade_log.hpp"
#include "store/grade_setting.hpp"
#include "store/limits.hpp"
#include "store/number_format.hpp"
#include "store/rank_query.hpp"
#include "store/round_result.hpp"
#include "store/store_log.hpp"

namespace grade::store {

namespace {

// Left joins keep a score record even when its player, judge or round row is gone; the joined
// columns are then NULL. Deletion is not tested on the joined tables, so deleted players and
// judges still show their names.
constexpr std::string_view kListJoins =
    " FROM `kt_ev_grade_log` l "
    " left join kt_ev_grade_player p on p.id=l.player_id"
    " left join kt_ev_grade_judges j on j.id=l.judges_id"
    " left join kt_ev_grade g on g.id=l.grade_id";

}  // namespace

// The judges' part of the round's result, as rankings always gave it.
DbResult<std::vector<Result>> GradeLog::Rank(const Conditions& conditions) {
  // True asks for the judges' result alone: the audience switch is not read and no JSON is
  // prepared, but deductions still come off the totals.
  auto result = RoundResults::Read(conditions, true);
  if (!result) return result.error();
  return (*result)->Rows();
}

// Goes past the result cache in both directions: it neither looks a ranking up nor keeps the one
// it read.
DbResult<std::vector<Result>> RankFromDatabase(const Conditions& conditions) {
  auto result = RoundResults::ReadFromDatabase(conditions, true);
  if (!result) return result.error();
  return result->Rows();
}

// Builds one filter and runs it twice, once for the requested page and once for the total count.
// Only a failed settings lookup is returned as an error; a later failure leaves the list empty or
// the count unset.
ListResult<DetailResult> GradeLog::GetList2(const Conditions& conditions, std::string_view page,
                                            std::string_view limit) {
  // Read first because every score is formatted with the activity's round_num, so acid is needed
  // even when a round is given.
  auto setting = GradeSetting::Detail(conditions.Text("acid"));
  if (!setting) {
    LogError(setting.error());
    return ListResult<DetailResult>::Failed(setting.error());
  }

  // Collects the SQL and its values side by side, in placeholder order, so that both statements
  // below can bind the same list.
  Where where;
  // A round id takes the place of the activity condition; without one, the records of the whole
  // activity are listed.
  if (auto grade_id = conditions.Text("grade_id"); !grade_id.empty()) {
    where.And("l.grade_id = ?", {grade_id});
  } else {
    where.And("l.acid = ?", {conditions.Text("acid")});
  }
  where.And("l.delete_time IS NULL");
  if (auto player_id = conditions.Text("player_id"); !player_id.empty()) where.And("l.player_id = ?", {player_id});
  if (auto judges_id = conditions.Text("judges_id"); !judges_id.empty()) where.And("l.judges_id = ?", {judges_id});
  // The spreadsheet export asks with its limit and gets every record of the round.
  const auto keyword = conditions.Text("keyword");
  const bool keyword_applies = !keyword.empty() && limit != kExportLimit;
  if (keyword_applies) {
    // Bound as a value, so quotes in the keyword stay plain text, while % and _ still act as LIKE
    // wildcards: "a_b" also finds "axb". The pattern is repeated because each of the five
    // placeholders takes its own value.
    Value pattern("%" + keyword + "%");
    where.And(
        "(p.column_1 LIKE ? OR p.column_2 LIKE ? OR p.column_3 LIKE ? OR p.column_4 LIKE ? OR p.column_5 LIKE ?)",
        {pattern, pattern, pattern, pattern, pattern});
  }

  ListResult<DetailResult> result;
  auto conn = CurrentConnection();
  if (!conn) return result;  // the setting lookup has already failed without a handle
  // When page and limit give no usable paging, the list stays empty but the count is still read.
  if (auto paging = ParsePaging(page, limit)) {
    Statement st(**conn, "SELECT l.id,l.score,l.judges_type,j.info as judges,l.create_time"
                         ",l.player_id,p.column_1,p.column_2,p.column_3,p.column_4,p.column_5,p.img,g.name" +
                             std::string(kListJoins) + " WHERE " + where.sql + " order by l.id desc  LIMIT ? OFFSET ?");
    if (st.Ok()) {
      // The paging values follow the filter's: a round and a keyword fill places 1 to 6, so LIMIT
      // is bound at 7 and OFFSET at 8.
      int next = detail::BindAll(st, where.binds);
      st.Bind(next, paging->limit);
      st.Bind(next + 1, paging->offset);
      int rc;
      while ((rc = st.Step()) == SQLITE_ROW) {
        // The indexes follow the SELECT order and must change with it: player_id at 5 and img at
        // 11 are passed over, which puts column_1 at 6 and the round's name at 12.
        result.list.push_back(DetailResult{.id = st.Text(0),
                                           .judges = st.Text(3),
                                           .judges_type = st.Text(2) == "1" ? "观众" : "评委",
                                           .name = st.Text(12),
                                           .score = FormatNumber(st.Text(1), setting->round_num),
                                           .create_time = st.Text(4),
                                           .column_1 = st.Text(6),
                                           .column_2 = st.Text(7),
                                           .column_3 = st.Text(8),
                                           .column_4 = st.Text(9),
                                           .column_5 = st.Text(10)});
      }
      // A page cut short by an error is dropped whole rather than shown as if complete.
      if (rc != SQLITE_DONE) result.list.clear();
    }
  }
  {
    // Every join is on a row id, so it never changes the count: only the player join is kept, for the
    // keyword test.
    Statement st(**conn, "SELECT count(*) as total FROM `kt_ev_grade_log` l " +
                             std::string(keyword_applies ? " left join kt_ev_grade_player p on p.id=l.player_id" : "") +
                             " WHERE " + where.sql);
    // Without LIMIT this counts the matches on all pages, so only the filter's values are bound.
    if (st.Ok()) {
      detail::BindAll(st, where.binds);
      if (st.Step() == SQLITE_ROW) result.count = st.Int(0);
    }
  }
  return result;
}

}  // namespace grade::store
