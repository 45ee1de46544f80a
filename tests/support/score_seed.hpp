// Seeds rounds, players, judges, items and scores straight into a running server's database file through
// the store layer, as the live side would store them (WAL lets this process and the server share the file).
#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "store/grade_log.hpp"

namespace grade::test {

using ItemScores = std::vector<std::pair<std::string, std::string>>;  // item id, item score

// Installs the file as this process's store handle for its lifetime.
class ScoreSeed {
 public:
  explicit ScoreSeed(const std::filesystem::path& db_file);
  virtual ~ScoreSeed();
  ScoreSeed(const ScoreSeed&) = delete;
  ScoreSeed& operator=(const ScoreSeed&) = delete;

  // Each returns the new record's id.
  std::string Round(const std::string& acid, const std::string& name, const std::string& sort = "1");
  std::string Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                     const std::array<std::string, 5>& columns, const std::string& img = "");
  std::string Judge(const std::string& acid, const std::string& info, const std::string& sort = "1");
  std::string Item(const std::string& acid, const std::string& name, const std::string& sort = "1");
  // Sets the round's five captions (the round's caption record is made with the round).
  void Captions(const std::string& acid, const std::string& grade_id, const std::array<std::string, 5>& captions);
  // One judge's score with its item scores, as a judge terminal stores it; the score record's id.
  std::string Score(const std::string& acid, const std::string& grade_id, const std::string& player_id,
                    const std::string& judges_id, const std::string& score, const ItemScores& items = {});
  // Many scores in one transaction (fast enough for tens of thousands).
  void Scores(std::span<const store::ScoreEntry> entries);
  // Marks a score record as a viewer's.
  void MarkViewer(const std::string& grade_log_id);

 protected:
  // A created record's id in decimal; a failure throws, naming what was being made.
  template <class R>
  static std::string IdOf(const store::DbResult<R>& created, const char* what) {
    if (!created) throw std::runtime_error(std::string(what) + ": " + created.error().message);
    return std::to_string(created->id);
  }
  static void Check(const store::DbResult<void>& done, const char* what) {
    if (!done) throw std::runtime_error(std::string(what) + ": " + done.error().message);
  }
};

}  // namespace grade::test
