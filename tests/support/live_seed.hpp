// Seeds and inspects a running server's database through the store layer (WAL lets this process and the
// server share the file), for the live-scoring tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"

namespace grade::test {

// Installs the file as this process's store handle for its lifetime.
class LiveSeed {
 public:
  explicit LiveSeed(const std::filesystem::path& db_file);
  ~LiveSeed();
  LiveSeed(const LiveSeed&) = delete;
  LiveSeed& operator=(const LiveSeed&) = delete;

  // Each returns the new record's id in decimal.
  std::string Activity(const std::string& name);
  std::string Round(const std::string& acid, const std::string& name, const std::string& sort);
  std::string Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                     const std::string& name);
  std::string Judge(const std::string& acid, const std::string& info, const std::string& sort);
  std::string Item(const std::string& acid, const std::string& name, const std::string& sort);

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
