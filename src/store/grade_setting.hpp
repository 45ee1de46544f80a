// Scoring settings of one activity, created with their defaults at the first read.
#pragma once

#include <boost/describe/class.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "store/table.hpp"

namespace grade::store {

struct GradeSetting : Table<GradeSetting> {
  std::int64_t id = 0;
  std::string acid;
  std::string symbol;
  std::string score_rule;  // "0" trimmed mean, "1" average, "3" median, anything else sum
  std::string judges_rate;
  std::string viewer_rate;
  std::string round_num;  // decimals of shown totals and scores
  std::string on_auto_score;
  std::string mode;
  std::string max_score;
  std::string min_score;
  std::string on_update_score;
  std::string on_auto_grade;
  std::string pc;  // custom style sheet of the big-screen pages
  std::string h5;  // custom style sheet of the judge pages
  std::string trim_count;  // how many highest and how many lowest scores the trimmed mean leaves out
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_setting";
  static constexpr std::string_view kOrder = "id ASC";
  static constexpr std::array<ColumnDefault, 11> kDefaults{{{"score_rule", "0"},
                                                            {"judges_rate", "50.00"},
                                                            {"viewer_rate", "50.00"},
                                                            {"round_num", "2"},
                                                            {"on_auto_score", "0"},
                                                            {"mode", "1"},
                                                            {"max_score", "100.00"},
                                                            {"min_score", "80.00"},
                                                            {"on_update_score", "0"},
                                                            {"on_auto_grade", "0"},
                                                            {"trim_count", "1"}}};

  // The activity's settings; missing ones are created by Ini (a failed insert is logged and returned).
  static DbResult<GradeSetting> Detail(const Value& acid) {
    return DetailOrCreate({{"acid", acid}}, {{"acid", acid.AsText()}});
  }
  // Inserts the default row for the activity.
  static DbResult<GradeSetting> Ini(std::string_view acid) { return Create({{"acid", acid}}); }
  // Both update the matching live rows and leave update_time alone.
  static DbResult<void> Edit(const Conditions& conditions, const Values& values) { return Set(conditions, values); }
  static DbResult<void> EditDiyCss(const Conditions& conditions, const Values& values) {
    return Set(conditions, values);
  }
};
BOOST_DESCRIBE_STRUCT(GradeSetting, (),
                      (id, acid, symbol, score_rule, judges_rate, viewer_rate, round_num, on_auto_score, mode,
                       max_score, min_score, on_update_score, on_auto_grade, pc, h5, trim_count, create_time,
                       update_time, delete_time))

}  // namespace grade::store
