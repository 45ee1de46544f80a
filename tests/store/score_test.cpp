// Storing judges' scores: one live record per judge and player, item scores replaced atomically.
#include <gtest/gtest.h>

#include <thread>

#include "fixture.hpp"
#include "store/grade_item.hpp"
#include "store/grade_log.hpp"
#include "store/grade_log_item.hpp"

namespace grade::store {
namespace {

using test::TempDatabase;

ScoreEntry Entry(std::string player, std::string judge, std::string score,
                 std::optional<std::vector<std::pair<std::string, std::string>>> items = std::nullopt) {
  return {.acid = "1",
          .grade_id = "1",
          .player_id = std::move(player),
          .judges_id = std::move(judge),
          .score = std::move(score),
          .item_scores = std::move(items)};
}

std::vector<std::string> LiveItemScores(std::int64_t log_id) {
  std::vector<std::string> scores;
  for (const auto& item : GradeLogItem::GetList({{"grade_log_id", std::to_string(log_id)}}).list) {
    scores.push_back(item.item_id + "=" + item.score);
  }
  return scores;
}

TEST(StoreScore, CreatesOnceThenUpdates) {
  TempDatabase db;
  auto first = GradeLog::StoreScore(Entry("7", "3", "85.50", {{{"1", "40.50"}, {"2", "45"}}}));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->score, "85.50");  // pushed as sent
  EXPECT_EQ(first->judges_type, "0");
  EXPECT_GT(first->create_time, 0);
  // Read back canonically; item scores keep their text.
  EXPECT_EQ(GradeLog::Detail(first->id)->score, "85.5");
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"1=40.50", "2=45"}));

  db.Exec("UPDATE kt_ev_grade_log SET update_time = 5");
  auto second = GradeLog::StoreScore(Entry("7", "3", "90", {{{"3", "90"}}}));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->score, "90");
  EXPECT_EQ(second->update_time, 5);  // the record as found
  EXPECT_GT(db.Int("SELECT update_time FROM kt_ev_grade_log WHERE id = 1"), 5);
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"3=90"}));

  // Without item scores the stored ones stay; an empty set clears them.
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "")));
  EXPECT_EQ(LiveItemScores(first->id), (std::vector<std::string>{"3=90"}));
  EXPECT_EQ(GradeLog::Detail(first->id)->score, "");
  ASSERT_TRUE(GradeLog::StoreScore(Entry("7", "3", "91", std::vector<std::pair<std::string, std::string>>{})));
  EXPECT_TRUE(LiveItemScores(first->id).empty());
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log"), 1);

  // A deleted record does not block a new one.
  ASSERT_TRUE(GradeLog::Del({{"id", first->id}}));
  auto fresh = GradeLog::StoreScore(Entry("7", "3", "70"));
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh->id, first->id);
}

TEST(StoreScore, RacingFirstScoresMakeOneRecord) {
  TempDatabase db;
  constexpr int kPlayers = 40;
  auto judge = [](std::string judge_id) {
    for (int player = 1; player <= kPlayers; ++player) {
      auto stored = GradeLog::StoreScore(Entry(std::to_string(player), "1", judge_id, {{{"1", judge_id}}}));
      EXPECT_TRUE(stored) << stored.error().message;
    }
  };
  std::thread a(judge, "10"), b(judge, "20");
  a.join();
  b.join();
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log WHERE delete_time IS NULL"), kPlayers);
  // Each record holds exactly the item scores of whichever write came last.
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item WHERE delete_time IS NULL"), kPlayers);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log l JOIN kt_ev_grade_log_item i ON i.grade_log_id = l.id "
                   "AND i.delete_time IS NULL WHERE i.score <> l.score"),
            0);
}

TEST(StoreScore, BatchIsolatesAFailingScore) {
  TempDatabase db;
  // A real failure inside the second score's savepoint, after its record was written.
  db.Exec("CREATE TEMP TRIGGER refuse AFTER INSERT ON kt_ev_grade_log_item WHEN NEW.score = 'bad' "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const std::vector<ScoreEntry> batch{Entry("1", "1", "80", {{{"1", "80"}}}),
                                      Entry("2", "1", "85", {{{"1", "85"}, {"2", "bad"}}}),
                                      Entry("3", "1", "90", {{{"1", "90"}}})};
  auto results = GradeLog::StoreScores(batch);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_TRUE(results[0]);
  ASSERT_FALSE(results[1]);
  EXPECT_EQ(results[1].error().message, "refused");
  EXPECT_TRUE(results[2]);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log"), 2);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log WHERE player_id = '2'"), 0);
  EXPECT_EQ(db.Int("SELECT count(*) FROM kt_ev_grade_log_item"), 2);
  EXPECT_FALSE((*GradeDB()->Conn())->InTransaction());
}

TEST(GradeLogItem, CreateAndAfterFind) {
  TempDatabase db;
  ASSERT_TRUE(GradeItem::Create({{"acid", "1"}, {"name", "Voice"}, {"max_score", "10"}, {"min_score", "1"}}));
  auto a = GradeLogItem::Create({{"acid", "1"}, {"item_id", 1}, {"grade_log_id", 5}, {"score", 9.5}});
  auto b = GradeLogItem::Create({{"acid", "1"}, {"item_id", "2"}, {"grade_log_id", "5"}, {"score", 90}});
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->score, "9.5");
  auto list = GradeLogItem::GetList({{"grade_log_id", "5"}});
  ASSERT_EQ(list.list.size(), 2u);
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(list.list[0].score, "9.5");
  EXPECT_EQ(list.list[0].item_id, "1");
  EXPECT_EQ(list.list[0].item_name, "Voice");
  EXPECT_EQ(list.list[0].max_score, "10");
  EXPECT_EQ(list.list[0].min_score, "1");
  EXPECT_EQ(list.list[1].score, "90");
  EXPECT_EQ(list.list[1].item_name, "");  // no such item
  EXPECT_EQ(list.list[0].player_id, "");  // a missing key stores empty text
}

}  // namespace
}  // namespace grade::store
