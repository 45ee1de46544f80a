/*
 * Writes test records through the store classes, after the constructor has opened the database
 * file and installed it with SetGradeDB. The seeding methods name no database and rely on that
 * shared handle, so a ScoreSeed must be alive while they run, and of two overlapping ones the
 * first destroyed clears the handle for both. Ids come back as text, ready to be passed on: a
 * round's id to Player and Captions, a player's and a judge's to Score. Store failures surface as
 * std::runtime_error.
 */
#include "support/score_seed.hpp"

#include <stdexcept>

#include "store/grade.hpp"
#include "store/grade_item.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"

namespace grade::test {

ScoreSeed::ScoreSeed(const std::filesystem::path& db_file) {
  auto db = store::Database::Open(db_file);
  // Thrown before SetGradeDB, so a failed open leaves the installed handle as it was; the
  // destructor does not run either.
  if (!db) throw std::runtime_error("open " + db_file.string() + ": " + db.error().message);
  store::SetGradeDB(std::move(*db));
}

ScoreSeed::~ScoreSeed() { store::SetGradeDB(nullptr); }

std::string ScoreSeed::Round(const std::string& acid, const std::string& name, const std::string& sort) {
  return IdOf(store::Grade::Create({{"acid", acid}, {"name", name}, {"sort", sort}}), "round");
}

std::string ScoreSeed::Player(const std::string& acid, const std::string& grade_id, const std::string& sort,
                              const std::array<std::string, 5>& columns, const std::string& img) {
  // The array counts from 0 and the columns from 1: columns[0] lands in column_1, columns[4] in
  // column_5.
  return IdOf(store::GradePlayer::Create({{"acid", acid},
                                          {"grade_id", grade_id},
                                          {"sort", sort},
                                          {"img", img},
                                          {"column_1", columns[0]},
                                          {"column_2", columns[1]},
                                          {"column_3", columns[2]},
                                          {"column_4", columns[3]},
                                          {"column_5", columns[4]}}),
              "player");
}

std::string ScoreSeed::Judge(const std::string& acid, const std::string& info, const std::string& sort) {
  return IdOf(store::GradeJudges::Create({{"acid", acid}, {"info", info}, {"sort", sort}}), "judge");
}

std::string ScoreSeed::Item(const std::string& acid, const std::string& name, const std::string& sort) {
  return IdOf(store::GradeItem::Create(
                  {{"acid", acid}, {"name", name}, {"sort", sort}, {"max_score", "10"}, {"min_score", "0"}}),
              "item");
}

void ScoreSeed::Captions(const std::string& acid, const std::string& grade_id,
                         const std::array<std::string, 5>& captions) {
  // An edit rather than a create, so grade_id must be the id of a round that Round has already
  // made.
  Check(store::GradePlayerInfo::Edit({{"acid", acid}, {"grade_id", grade_id}}, {{"column_1", captions[0]},
                                                                               {"column_2", captions[1]},
                                                                               {"column_3", captions[2]},
                                                                               {"column_4", captions[3]},
                                                                               {"column_5", captions[4]}}),
        "captions");
}

std::string ScoreSeed::Score(const std::string& acid, const std::string& grade_id, const std::string& player_id,
                             const std::string& judges_id, const std::string& score, const ItemScores& items) {
  store::ScoreEntry entry{acid, grade_id, player_id, judges_id, score, std::nullopt};
  // With no items the optional stays nullopt instead of holding an empty list.
  if (!items.empty()) entry.item_scores = items;
  return IdOf(store::GradeLog::StoreScore(entry), "score");
}

void ScoreSeed::Scores(std::span<const store::ScoreEntry> entries) {
  // The first failed result throws, so failures after it go unreported.
  for (auto& stored : store::GradeLog::StoreScores(entries)) {
    if (!stored) throw std::runtime_error("scores: " + stored.error().message);
  }
}

void ScoreSeed::MarkViewer(const std::string& grade_log_id) {
  // Nothing in the system writes viewer records; the column is set as a viewer terminal would have it.
  Check(store::Table<store::GradeLog>::Set({{"id", grade_log_id}}, {{"judges_type", "1"}}), "viewer");
}

}  // namespace grade::test
