#include "store/score_rules.hpp"

#include <algorithm>

namespace grade::store {

namespace {

// The most decimals the pages let an activity show.
constexpr std::size_t kMostDecimals = 6;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// A limit as the pages read it: a number (space around it allowed), else the fallback.
DecimalSum Limit(std::string_view text, std::string_view fallback) {
  if (auto value = DecimalSum::Of(TrimSpace(text))) return *value;
  return *DecimalSum::Of(fallback);
}

// A score as the terminals write it: an optional "-", digits, and an optional point with digits.
bool IsPlainDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const auto point = text.find('.');
  auto integer = text.substr(0, point);
  if (integer.empty() || !std::all_of(integer.begin(), integer.end(), IsDigit)) return false;
  if (point == std::string_view::npos) return true;
  auto fraction = text.substr(point + 1);
  return !fraction.empty() && std::all_of(fraction.begin(), fraction.end(), IsDigit);
}

std::string DecimalsText(std::size_t decimals) {
  return decimals == 0 ? std::string("须为整数") : "最多 " + std::to_string(decimals) + " 位小数";
}

}  // namespace

std::optional<std::int64_t> CanonicalId(std::string_view text) {
  // 18 digits always fit in 64 bits; no record has a longer id.
  if (text.empty() || text.size() > 18 || text.front() == '0') return std::nullopt;
  std::int64_t id = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    id = id * 10 + (c - '0');
  }
  return id;
}

DbResult<std::optional<std::string>> JudgeRefusal(std::string_view judges_id, std::string_view acid) {
  const auto id = CanonicalId(judges_id);
  if (!id) return std::optional<std::string>("评委id无效");
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  Statement st(**conn, "SELECT acid FROM kt_ev_grade_judges WHERE id = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, *id);
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return std::optional<std::string>("评委不存在或已被删除");
  if (rc != SQLITE_ROW) return st.Error();
  if (st.Text(0) != acid) return std::optional<std::string>("评委不属于当前活动");
  return std::optional<std::string>();
}

DbResult<ScoreRules> ScoreRules::Of(std::string_view acid) {
  // On every judge's score: only the columns the rules read, by cached statements (the settings row also
  // holds the pages' style sheets, which the score path has no use for).
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  GradeSetting setting;
  {
    Statement st(**conn,
                 "SELECT round_num, mode, on_auto_score, min_score, max_score FROM kt_ev_grade_setting "
                 "WHERE acid = ? AND delete_time IS NULL ORDER BY id DESC LIMIT 1");
    if (!st.Ok()) return st.PrepareError();
    st.Bind(1, acid);
    const int rc = st.Step();
    if (rc == SQLITE_ROW) {
      setting.round_num = st.Text(0);
      setting.mode = st.Text(1);
      setting.on_auto_score = st.Text(2);
      setting.min_score = st.Text(3);
      setting.max_score = st.Text(4);
    } else if (rc != SQLITE_DONE) {
      return st.Error();
    }
  }
  if (setting.mode.empty() && setting.round_num.empty()) {
    // No settings yet: the first read makes them, with their defaults.
    auto made = GradeSetting::Detail(std::string(acid));
    if (!made) return made.error();
    setting = std::move(*made);
  }
  std::vector<GradeItem> items;
  Statement st(**conn,
               "SELECT id, name, min_score, max_score FROM kt_ev_grade_item WHERE acid = ? AND delete_time IS NULL "
               "ORDER BY sort ASC, id ASC");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, acid);
  int rc;
  while ((rc = st.Step()) == SQLITE_ROW) {
    GradeItem item;
    item.id = st.Int(0);
    item.name = st.Text(1);
    item.min_score = st.Text(2);
    item.max_score = st.Text(3);
    items.push_back(std::move(item));
  }
  if (rc != SQLITE_DONE) return st.Error();
  return ScoreRules(setting, items);
}

ScoreRules::ScoreRules(const GradeSetting& setting, const std::vector<GradeItem>& items) {
  // As the pages read the settings: decimals a small whole number (else none); by items when the mode
  // says so and the activity has items, the total's range then being the sum of the items' ranges.
  const auto round_num = TrimSpace(setting.round_num);
  if (!round_num.empty() && std::all_of(round_num.begin(), round_num.end(), IsDigit)) {
    for (char c : round_num) decimals_ = std::min<std::size_t>(decimals_ * 10 + static_cast<std::size_t>(c - '0'), 100);
    decimals_ = std::min(decimals_, kMostDecimals);
  }
  by_item_ = setting.mode == "1" && !items.empty();
  auto_total_ = setting.on_auto_score == "1";
  for (const auto& item : items)
    items_.push_back({std::to_string(item.id), item.name, {Limit(item.min_score, "0"), Limit(item.max_score, "100")}});
  if (by_item_) {
    for (const auto& item : items_) {
      total_.min.Add(item.range.min);
      total_.max.Add(item.range.max);
    }
  } else {
    total_ = {Limit(setting.min_score, "0"), Limit(setting.max_score, "100")};
  }
}

std::optional<std::string> ScoreRules::NumberRefusal(std::string_view what, std::string_view text,
                                                     const Range& range, DecimalSum* value) const {
  if (!IsPlainDecimal(text)) return std::string(what) + "须为数字";
  // A number too long to hold exactly is far outside any range.
  auto number = DecimalSum::Of(text);
  if (number && number->Decimals() > decimals_) return std::string(what) + DecimalsText(decimals_);
  if (!number || number->Compare(range.min) < 0 || number->Compare(range.max) > 0)
    return std::string(what) + "超出范围 " + range.min.Text() + "–" + range.max.Text();
  if (value) *value = *number;
  return std::nullopt;
}

std::optional<std::string> ScoreRules::ItemRefusal(std::string_view item_id, std::string_view score,
                                                   DecimalSum& sum) const {
  auto item = std::find_if(items_.begin(), items_.end(), [&](const Item& i) { return i.id == item_id; });
  if (item == items_.end()) return "评分项 " + std::string(item_id.substr(0, 20)) + " 不属于本活动";
  DecimalSum value;
  if (auto refused = NumberRefusal("评分项「" + item->name + "」的分数", score, item->range, &value)) return refused;
  sum.Add(value);
  return std::nullopt;
}

std::optional<std::string> ScoreRules::TotalRefusal(std::string_view score, const DecimalSum* item_sum) const {
  // No score is a score of its own: it stores empty text.
  if (score.empty()) return std::nullopt;
  DecimalSum total;
  if (auto refused = NumberRefusal("分数", score, total_, &total)) return refused;
  if (item_sum && SumsItems() && total.Compare(*item_sum) != 0)
    return "总分须等于各评分项之和 " + item_sum->Text();
  return std::nullopt;
}

std::optional<std::string> ScoreRules::Refusal(std::string_view score, const ItemScoreTexts* items) const {
  DecimalSum sum;
  if (items) {
    for (const auto& [item_id, item_score] : *items)
      if (auto refused = ItemRefusal(item_id, item_score, sum)) return refused;
  }
  // Without item scores there is no sum to meet.
  return TotalRefusal(score, items && !items->empty() ? &sum : nullptr);
}

}  // namespace grade::store
