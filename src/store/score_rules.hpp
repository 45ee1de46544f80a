// What a score must be to be stored, for the judges' terminals and the organiser's corrections alike: the
// judge named by its id as written in decimal and serving the activity, the total within the activity's
// range with no more decimals than it shows, each item score within its item's range, and, when the
// activity adds the total up from the items, a total that is their exact sum.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/decimal_sum.hpp"
#include "store/database.hpp"
#include "store/grade_item.hpp"
#include "store/grade_setting.hpp"

namespace grade::store {

// The code of a judge command refused because its judges_id is not a judge of the live activity.
inline constexpr int kJudgeRefused = -9;
// The code of a score (or an organiser's correction) refused by the activity's scoring rules.
inline constexpr int kScoreRefused = -10;

// A record id as the decimal integer it names, written that way: digits only, no sign, no leading zero.
std::optional<std::int64_t> CanonicalId(std::string_view text);

// A live judge as the score path checks it: its activity and its key (empty while it has none).
struct LiveJudge {
  std::string acid;
  std::string key;
};
// The live judge with that record id; nothing for an unknown or deleted one. Kept in memory while no
// activity's settings, items or judges change (one look-up serves the key check and the activity check).
DbResult<std::optional<LiveJudge>> LiveJudgeOf(std::int64_t id);

// Why judges_id may not act for the activity acid (the refusal as the terminal shows it), or nothing: it
// must be a record id written canonically and name a live judge of that activity.
DbResult<std::optional<std::string>> JudgeRefusal(std::string_view judges_id, std::string_view acid);

// Item id and item score, each as text.
using ItemScoreTexts = std::vector<std::pair<std::string, std::string>>;

class ScoreRules {
 public:
  // The rules of the activity's settings and scoring items, read now.
  static DbResult<ScoreRules> Of(std::string_view acid);
  // The same, kept in memory while no activity's settings, items or judges change (every judge's score
  // checks them).
  static DbResult<std::shared_ptr<const ScoreRules>> Kept(std::string_view acid);
  ScoreRules(const GradeSetting& setting, const std::vector<GradeItem>& items);

  // A judge's score: the total (empty text is no score and stays allowed) and the item scores when the
  // terminal sent them as an object. The refusal names what is wrong; nothing when it may be stored.
  std::optional<std::string> Refusal(std::string_view score, const ItemScoreTexts* items) const;
  // A total on its own, as an organiser corrects it; item_sum: the record's item scores added up, when
  // the activity's total must equal it (see SumsItems).
  std::optional<std::string> TotalRefusal(std::string_view score, const DecimalSum* item_sum = nullptr) const;
  // One item score; adds it to sum when it is accepted.
  std::optional<std::string> ItemRefusal(std::string_view item_id, std::string_view score, DecimalSum& sum) const;
  // Scored by items with the total added up from them (the setting "总分自动计算").
  bool SumsItems() const { return by_item_ && auto_total_; }

 private:
  struct Range {
    DecimalSum min, max;
  };
  struct Item {
    std::string id, name;
    Range range;
  };
  std::optional<std::string> NumberRefusal(std::string_view what, std::string_view text, const Range& range,
                                           DecimalSum* value) const;

  std::size_t decimals_ = 0;
  bool by_item_ = false;
  bool auto_total_ = false;
  Range total_;
  std::vector<Item> items_;
};

}  // namespace grade::store
