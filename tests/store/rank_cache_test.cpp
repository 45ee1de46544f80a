// The ranking kept in memory stays exactly what the query answers, whatever writer changes the round.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <boost/json/value_from.hpp>

#include <functional>
#include <thread>

#include "fixture.hpp"
#include "store/audit.hpp"
#include "store/backup.hpp"
#include "store/grade.hpp"
#include "store/grade_judges.hpp"
#include "store/grade_log.hpp"
#include "store/grade_player.hpp"
#include "store/grade_player_info.hpp"
#include "store/grade_setting.hpp"
#include "store/rank_query.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

// Every field of every row, as the pages get them.
std::string Text(const DbResult<std::vector<Result>>& rank) {
  // A failed read becomes text as well, so the tests can compare plain strings. An empty ranking
  // serializes as "[]" and cannot be mistaken for an error.
  if (!rank) return "error: " + rank.error().message;
  return boost::json::serialize(boost::json::value_from(*rank));
}

ScoreEntry Entry(int player, int judge, std::string score) {
  // Activity and round are fixed to 1, so an entry only fits the round that SeedShow creates.
  return {.acid = "1",
          .grade_id = "1",
          .player_id = std::to_string(player),
          .judges_id = std::to_string(judge),
          .score = std::move(score),
          .item_scores = std::nullopt};
}

void StoreOne(const ScoreEntry& entry) {
  // StoreScores takes a batch and gives back outcomes by position, so the size is asserted before
  // stored[0] is read. A failing ASSERT leaves this helper but not its caller.
  auto stored = GradeLog::StoreScores(std::span(&entry, 1));
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_TRUE(stored[0]) << stored[0].error().message;
}

// Activity 1, round 1 with players 1..4 and judges 1..3, every player scored by every judge but player 4.
void SeedShow() {
  // No id is read back. The seed relies on a fresh database numbering its rows from 1, so it has
  // to run first on a new TempDatabase.
  ASSERT_TRUE(Grade::Create({{"acid", "1"}, {"name", "R1"}, {"sort", "1"}}));
  for (const char* i : {"1", "2", "3", "4"}) {
    ASSERT_TRUE(GradePlayer::Create({{"acid", "1"}, {"grade_id", "1"}, {"sort", i}, {"column_1", std::string("p") + i}}));
  }
  for (const char* j : {"1", "2", "3"}) {
    ASSERT_TRUE(GradeJudges::Create({{"acid", "1"}, {"sort", j}, {"info", std::string("J") + j}}));
  }
  ASSERT_TRUE(GradeSetting::Detail("1"));
  ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, {{"score_rule", "1"}, {"round_num", "2"}}));
  // Player 1 gets 74, 75, 76, player 2 gets 77, 78, 79 and player 3 gets 80, 81, 82. Under rule
  // "1" the means are 75, 78 and 81, so no two scored players tie.
  for (int p = 1; p <= 3; ++p) {
    for (int j = 1; j <= 3; ++j) StoreOne(Entry(p, j, std::to_string(70 + 3 * p + j)));
  }
}

TEST(RankCache, EveryWriterKeepsTheKeptRankingExact) {
  TempDatabase db;
  // The template a restore rebuilds the copy's rows in, made from the schema as the build makes it.
  const auto template_file = db.File().parent_path() / "template.db";
  {
    std::ifstream in(std::filesystem::path(grade::test::kSourceDir) / "sqlite" / "schema.sql");
    std::stringstream schema;
    schema << in.rdbuf();
    sqlite3* raw = nullptr;
    sqlite3_open(template_file.string().c_str(), &raw);
    Connection made(raw);
    // This file gets the schema alone, without the two columns the fixture adds. The inner scope
    // destroys the connection before PrepareRestore is given the file.
    ASSERT_TRUE(made.Exec(schema.str()));
  }
  SeedShow();
  // Taken after the seed and before the first change, so the last case brings the seeded scores
  // back. It lies in the fixture's directory and is removed with it.
  const auto backup = db.File().parent_path() / "before.db";
  ASSERT_TRUE(BackupTo(backup));
  const AuditWho organiser{.actor = "organiser", .terminal = "127.0.0.1", .reason = ""};

  struct Change {
    const char* name;
    std::function<void()> apply;
    // False means that the queries must answer the same text before and after the change, not that
    // the comparison is skipped.
    bool changes_ranking = true;
  };
  // The cases run in order on one database, and each starts from what the earlier ones left, so
  // moving one can break another. The changed score 60.5 gives player 1 the mean 210.5 / 3, shown
  // as 70.17. That fraction is what lets the next case, round_num "0", change the text to 70.
  const Change changes[] = {
      {"a judge's first score for a player", [] { StoreOne(Entry(4, 1, "99")); }},
      {"a judge's changed score", [] { StoreOne(Entry(1, 2, "60.5")); }},
      {"the decimals shown", [] { ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, {{"round_num", "0"}})); }},
      {"a score stored by the group-commit thread's own connection",
       [] { std::thread([] { StoreOne(Entry(2, 3, "100")); }).join(); }},
      {"an organiser's edit",
       [&] {
         // The id is looked up when the case runs, and the same id names the row for the audit and
         // for the edit inside the callback. Player 3 then has 50, 81 and 82, and the mean falls
         // from 81 to 71.
         auto id = std::to_string(GradeLog::DetailByCon({{"player_id", "3"}, {"judges_id", "1"}})->id);
         ASSERT_TRUE(AuditedChange({{"id", id}}, "changed", organiser,
                                   [&] { return GradeLog::Edit({{"id", id}}, {{"score", "50"}}); }));
       }},
      {"an organiser's delete",
       [&] {
         // This is the score the first case stored and player 4's only one, so the player drops
         // back among the unscored with total 0.
         auto id = std::to_string(GradeLog::DetailByCon({{"player_id", "4"}, {"judges_id", "1"}})->id);
         ASSERT_TRUE(AuditedChange({{"id", id}}, "deleted", organiser, [&] { return GradeLog::Del({{"id", id}}); }));
       }},
      {"a player renamed", [] { ASSERT_TRUE(GradePlayer::Edit({{"id", "2"}}, {{"column_1", "renamed"}})); }},
      {"players imported in one transaction",
       [&] {
         auto conn = CurrentConnection();
         ASSERT_TRUE(conn);
         Transaction tx(**conn);
         ASSERT_TRUE(tx.Ok());
         // Later cases rely on the ids 5 and 6 made here. Player 6 moves to sort 0, ahead of
         // unscored player 4, and player 5 is deleted, which takes an unscored player off the
         // list.
         for (int i = 5; i <= 6; ++i) {
           ASSERT_TRUE(GradePlayer::Create(
               {{"acid", "1"}, {"grade_id", "1"}, {"sort", std::to_string(i)}, {"column_1", "new"}}));
         }
         ASSERT_TRUE(tx.Commit());
       }},
      {"unscored players reordered", [] { ASSERT_TRUE(GradePlayer::Edit({{"id", "6"}}, {{"sort", "0"}})); }},
      {"a player deleted", [] { ASSERT_TRUE(GradePlayer::Del({{"id", "5"}})); }},
      {"a judge deleted with its scores", [] { ASSERT_TRUE(GradeJudges::Del({{"id", "2"}})); }},
      {"captions edited",
       [] {
         ASSERT_TRUE(GradePlayerInfo::Detail("1", "1"));
         ASSERT_TRUE(GradePlayerInfo::Edit({{"grade_id", "1"}}, {{"column_1", "Name"}}));
       },
       false},
      {"the scoring rule", [] { ASSERT_TRUE(GradeSetting::Edit({{"acid", "1"}}, {{"score_rule", "2"}})); }},
      {"the round renamed", [] { ASSERT_TRUE(Grade::Edit({{"id", "1"}}, {{"name", "Final"}})); }},
      {"a write rolled back after the ranking was read inside it",
       [] {
         auto conn = CurrentConnection();
         ASSERT_TRUE(conn);
         Transaction tx(**conn);
         ASSERT_TRUE(tx.Ok());
         ASSERT_TRUE(GradePlayer::Edit({{"id", "1"}}, {{"column_1", "never"}}));
         // A read inside the transaction must see its uncommitted write. The transaction then ends
         // without Commit, so this answer must not be kept: the comparison after the case expects
         // the old name.
         EXPECT_NE(Text(GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}})).find("never"), std::string::npos);
       },
       false},
      {"the round cleared", [] { ASSERT_TRUE(GradeLog::Clear({{"grade_id", "1"}})); }},
      {"a restore from a backup",
       [&] {
         // PrepareRestore builds a separate file from the backup and the template, and RestoreFrom
         // then takes that file. The case before cleared the round, so a ranking kept from then
         // would show zero totals and be caught.
         const auto fresh = backup.parent_path() / "fresh.db";
         auto prepared = PrepareRestore(backup, template_file, fresh);
         ASSERT_TRUE(prepared) << prepared.error();
         ASSERT_TRUE(RestoreFrom(fresh, GradeAudit{.actor = "organiser", .action = "restored"}));
       }},
  };

  // The same round is asked for in three ways with different answers, so a change has to reach the
  // kept answer of each one.
  const std::vector<Conditions> asked = {{{"acid", "1"}, {"grade_id", "1"}},
                                         {{"acid", "1"}, {"grade_id", "1"}, {"player_id", "2"}},
                                         {{"acid", "1"}, {"grade_id", "1"}, {"player_id", "4"}}};
  for (const auto& change : changes) {
    SCOPED_TRACE(change.name);
    std::vector<std::string> before;
    for (const auto& conditions : asked) {
      (void)GradeLog::Rank(conditions);  // read, and read again: the second one is served from memory
      before.push_back(Text(GradeLog::Rank(conditions)));
    }
    change.apply();
    std::string all_before, all_after;
    for (std::size_t i = 0; i < asked.size(); ++i) {
      // RankFromDatabase is the reference. The first Rank after the change must notice it, and the
      // second must repeat what the first one left in memory.
      const auto fresh = Text(RankFromDatabase(asked[i]));
      EXPECT_EQ(Text(GradeLog::Rank(asked[i])), fresh);
      EXPECT_EQ(Text(GradeLog::Rank(asked[i])), fresh);
      all_before += before[i];
      all_after += fresh;
    }
    // Otherwise the case would prove nothing about what is kept.
    if (change.changes_ranking) EXPECT_NE(all_before, all_after);
    else EXPECT_EQ(all_before, all_after);
  }
}

// A handle replaced by another (a test, a fresh start) never serves the first one's rankings.
TEST(RankCache, ANewHandleReadsItsOwnDatabase) {
  std::string first;
  {
    TempDatabase db;
    SeedShow();
    first = Text(GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}}));
    // Reading twice makes sure the ranking is held in memory before the scope ends and the fixture
    // takes its handle away.
    ASSERT_EQ(Text(GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}})), first);
  }
  TempDatabase db;
  SeedShow();
  // Both databases use the same ids and conditions, so the renamed player is what tells a leftover
  // answer from a new one.
  ASSERT_TRUE(GradePlayer::Edit({{"id", "1"}}, {{"column_1", "other"}}));
  const auto fresh = Text(RankFromDatabase({{"acid", "1"}, {"grade_id", "1"}}));
  EXPECT_NE(fresh, first);
  EXPECT_EQ(Text(GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}})), fresh);
}

}  // namespace
}  // namespace grade::store
