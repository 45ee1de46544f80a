// Deductions the organiser makes from a player's round result, each with its reason (time over, a rule
// broken): kept apart from the judges' scores, audited like a correction, applied after the rule.
#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "store/audit.hpp"
#include "store/table.hpp"

namespace grade::store {

struct GradePenalty : Table<GradePenalty> {
  std::int64_t id = 0;
  std::string acid;
  std::string grade_id;
  std::string player_id;
  std::string points;  // the deduction as typed, a positive decimal
  std::string reason;
  std::int64_t create_time = 0;
  std::int64_t update_time = 0;
  std::optional<std::int64_t> delete_time;

  static constexpr std::string_view kTable = "kt_ev_grade_penalty";
  static constexpr std::string_view kOrder = "id ASC";
};
BOOST_DESCRIBE_STRUCT(GradePenalty, (), (id, acid, grade_id, player_id, points, reason, create_time, update_time,
                                         delete_time))

// The most a single deduction may take off.
inline constexpr double kMostPenalty = 1000000;

// A deduction to add.
struct NewPenalty {
  std::string acid;
  std::string grade_id;
  std::string player_id;
  std::string points;
  std::string reason;
};

struct Penalties {
  // Adds a deduction with its audit row ("penalised": the points as the new score, the reason), in one
  // transaction.
  static DbResult<GradePenalty> Add(const NewPenalty& penalty, const AuditWho& who);
  // Withdraws a live deduction of the activity with its audit row ("penalty-withdrawn": the points as the
  // old score); one that is not there changes nothing and is not an error.
  static DbResult<void> Withdraw(std::int64_t id, std::string_view acid, const AuditWho& who);
  // The live deductions of a round, in the order they were made.
  static DbResult<std::vector<GradePenalty>> OfRound(std::string_view grade_id);
  // Each penalised player's deductions added up; nothing for a round without any.
  static DbResult<std::unordered_map<std::int64_t, double>> Totals(std::string_view grade_id);
};

}  // namespace grade::store
