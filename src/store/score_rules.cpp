#include "store/score_rules.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "store/commit_generation.hpp"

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

// The setup (every activity's settings, items and judges) as it is now. Triggers move the counted number
// on with every change from any connection or process; a restore or a replaced handle moves the other.
struct SetupStamp {
  std::uint64_t replaced = 0;
  std::int64_t version = 0;
  bool operator==(const SetupStamp&) const = default;
};

// Read before what is kept under it, so that a change after this point leaves it unservable. Nothing
// inside a transaction (it may see its own uncommitted changes) or when the number is not there.
std::optional<SetupStamp> StampNow(Connection& conn) {
  if (conn.InTransaction()) return std::nullopt;
  SetupStamp stamp{ReplacedGeneration(), 0};
  Statement st(conn, "SELECT max(version) FROM kt_ev_setup_version");
  if (!st.Ok() || st.Step() != SQLITE_ROW || st.IsNull(0)) return std::nullopt;
  stamp.version = st.Int(0);
  return stamp;
}

// Values read under a stamp, served while the setup still has that stamp. Bounded: past the limit (ids
// made up by a terminal) everything kept is let go.
template <class Key, class Value, std::size_t kLimit>
class SetupKept {
 public:
  template <class K>
  std::shared_ptr<const Value> Find(const K& key, const SetupStamp& stamp) {
    std::lock_guard lock(mutex_);
    auto it = kept_.find(key);
    if (it == kept_.end() || !(it->second.stamp == stamp)) return nullptr;
    return it->second.value;
  }
  void Keep(Key key, const SetupStamp& stamp, std::shared_ptr<const Value> value) {
    std::lock_guard lock(mutex_);
    if (kept_.size() >= kLimit) kept_.clear();
    kept_.insert_or_assign(std::move(key), Entry{stamp, std::move(value)});
  }

 private:
  struct Entry {
    SetupStamp stamp;
    std::shared_ptr<const Value> value;
  };
  std::mutex mutex_;
  std::map<Key, Entry, std::less<>> kept_;
};

using KeptJudges = SetupKept<std::int64_t, std::optional<LiveJudge>, 4096>;
using KeptRules = SetupKept<std::string, ScoreRules, 1024>;

KeptJudges& Judges() {
  static auto* kept = new KeptJudges;  // never destroyed: I/O threads may still look while the process ends
  return *kept;
}
KeptRules& Rules() {
  static auto* kept = new KeptRules;
  return *kept;
}

DbResult<std::optional<LiveJudge>> ReadLiveJudge(Connection& conn, std::int64_t id) {
  Statement st(conn, "SELECT acid, judge_key FROM kt_ev_grade_judges WHERE id = ? AND delete_time IS NULL");
  if (!st.Ok()) return st.PrepareError();
  st.Bind(1, id);
  const int rc = st.Step();
  if (rc == SQLITE_DONE) return std::optional<LiveJudge>();
  if (rc != SQLITE_ROW) return st.Error();
  return std::optional<LiveJudge>(LiveJudge{st.Text(0), st.IsNull(1) ? std::string() : st.Text(1)});
}

}  // namespace

DbResult<std::optional<LiveJudge>> LiveJudgeOf(std::int64_t id) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  const auto stamp = StampNow(**conn);
  if (stamp) {
    if (auto kept = Judges().Find(id, *stamp)) return *kept;
  }
  auto judge = ReadLiveJudge(**conn, id);
  if (judge && stamp) Judges().Keep(id, *stamp, std::make_shared<const std::optional<LiveJudge>>(*judge));
  return judge;
}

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
  auto judge = LiveJudgeOf(*id);
  if (!judge) return judge.error();
  if (!*judge) return std::optional<std::string>("评委不存在或已被删除");
  if ((*judge)->acid != acid) return std::optional<std::string>("评委不属于当前活动");
  return std::optional<std::string>();
}

DbResult<std::shared_ptr<const ScoreRules>> ScoreRules::Kept(std::string_view acid) {
  auto conn = CurrentConnection();
  if (!conn) return conn.error();
  const auto stamp = StampNow(**conn);
  if (stamp) {
    if (auto kept = Rules().Find(acid, *stamp)) return kept;
  }
  auto read = Of(acid);
  if (!read) return read.error();
  auto rules = std::make_shared<const ScoreRules>(std::move(*read));
  if (stamp) Rules().Keep(std::string(acid), *stamp, rules);
  return rules;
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
