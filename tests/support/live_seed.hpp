// Seeds and inspects a running server's database through the store layer (WAL lets this process and the
// server share the file), for the live-scoring tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"
#include "support/score_seed.hpp"

namespace grade::test {

// The score seeder with what the live-scoring tests add: activities, settings, raw SQL and read-backs.
class LiveSeed : public ScoreSeed {
 public:
  using ScoreSeed::ScoreSeed;

  // Each returns the new record's id in decimal.
  std::string Activity(const std::string& name);
  // A player whose first two columns are its sort and its name.
  std::string Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                     const std::string& name);

  // One column of the activity's settings (created with the defaults first).
  void Setting(const std::string& acid, const std::string& column, const std::string& value);
  // Removes the round's caption records.
  void DropCaptions(const std::string& grade_id);
  // Runs SQL without parameters (for example a trigger that makes writes fail).
  void Exec(std::string_view sql);

  // The live score records of a judge for a player, and the live item scores of a record.
  std::vector<store::GradeLog> Logs(const std::string& player_id, const std::string& judges_id);
  std::vector<store::GradeLogItem> Items(const std::string& grade_log_id);
};

}  // namespace grade::test
