// The score writer on a real database file: every score reported once, after its batch committed; a
// failing score neither rolls back nor holds up the others.
#include "live/score_writer.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "build_paths.hpp"
#include "store/audience.hpp"
#include "store/database.hpp"
#include "store/grade_log_item.hpp"
#include "support/server_process.hpp"

namespace grade::live {
namespace {

using namespace std::chrono_literals;
using Items = std::vector<std::pair<std::string, std::string>>;

// A fresh copy of the template database, installed as the process's handle.
class TempDatabase {
 public:
  TempDatabase() {
    file_ = dir_.Path() / "grade.db";
    std::filesystem::copy_file(std::filesystem::path(test::kDistDir) / "sqlite" / "grade.db", file_);
    auto db = store::Database::Open(file_);
    if (!db) throw std::runtime_error(db.error().message);
    store::SetGradeDB(std::move(*db));
  }
  ~TempDatabase() { store::SetGradeDB(nullptr); }

 private:
  test::TempDir dir_;
  std::filesystem::path file_;
};

// Counts reports and waits (bounded) for all of them.
class Reports {
 public:
  ScoreWriter::Done Track(std::string name) {
    return [this, name = std::move(name)](store::DbResult<store::GradeLog> result, bool) {
      std::lock_guard lock(mutex_);
      ++count_;
      ok_[name] = result.has_value();
      if (result) ids_[name] = result->id;
      done_.notify_all();
    };
  }
  bool WaitFor(int n) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, 20s, [&] { return count_ >= n; });
  }
  std::map<std::string, bool> Ok() {
    std::lock_guard lock(mutex_);
    return ok_;
  }
  int Count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  int count_ = 0;
  std::map<std::string, bool> ok_;
  std::map<std::string, std::int64_t> ids_;
};

// The test's own connection, after making the database refuse the rows of `table` for which `when` holds
// (as a constraint or a full disk refuses one write).
store::Connection& RefusingRows(const std::string& table, const std::string& when) {
  auto conn = store::CurrentConnection();
  if (!conn) throw std::runtime_error(conn.error().message);
  auto made = (*conn)->Exec("CREATE TRIGGER refuse BEFORE INSERT ON " + table + " WHEN " + when +
                            " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  if (!made) throw std::runtime_error(made.error().message);
  return **conn;
}

store::ScoreEntry Entry(const std::string& player, const std::string& judge, const std::string& score) {
  return {.acid = "1", .grade_id = "1", .player_id = player, .judges_id = judge, .score = score, .item_scores = {}};
}

TEST(ScoreWriter, ManySubmittersOneRecordPerJudgeAndPlayer) {
  TempDatabase db;
  Reports reports;
  constexpr int kThreads = 6, kScores = 40;
  {
    ScoreWriter writer;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kScores; ++i) {
          // Each thread's judge scores two players in turn; its last score per player must win.
          auto entry = Entry(std::to_string(i % 2), std::to_string(t), std::to_string(i));
          entry.item_scores = Items{{"1", std::to_string(i)}};
          writer.Submit(std::move(entry), reports.Track(std::to_string(t) + "/" + std::to_string(i)));
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(reports.WaitFor(kThreads * kScores));
  }
  for (const auto& [name, ok] : reports.Ok()) EXPECT_TRUE(ok) << name;
  for (int t = 0; t < kThreads; ++t) {
    for (int player = 0; player < 2; ++player) {
      SCOPED_TRACE(std::to_string(t) + "/" + std::to_string(player));
      auto logs = store::GradeLog::GetList({{"judges_id", std::to_string(t)}, {"player_id", std::to_string(player)}},
                                           "1", "-1");
      ASSERT_EQ(logs.list.size(), 1u);
      EXPECT_EQ(logs.list[0].score, std::to_string(kScores - 2 + player));
      auto items = store::GradeLogItem::GetList({{"grade_log_id", std::to_string(logs.list[0].id)}});
      ASSERT_EQ(items.list.size(), 1u);
      EXPECT_EQ(items.list[0].score, logs.list[0].score);
    }
  }
}

TEST(ScoreWriter, FailingScoreLeavesTheOthersStored) {
  TempDatabase db;
  auto& conn = RefusingRows("kt_ev_grade_log_item", "NEW.item_id = 'bad'");
  Reports reports;
  {
    ScoreWriter writer;
    // Hold the write lock so that the scores after the first queue up into one batch.
    ASSERT_TRUE(conn.Exec("BEGIN IMMEDIATE"));
    writer.Submit(Entry("9", "9", "1"), reports.Track("first"));
    std::this_thread::sleep_for(50ms);
    auto bad = Entry("2", "2", "20");
    bad.item_scores = Items{{"ok", "1"}, {"bad", "2"}};
    writer.Submit(Entry("1", "1", "10"), reports.Track("before"));
    writer.Submit(std::move(bad), reports.Track("bad"));
    writer.Submit(Entry("3", "3", "30"), reports.Track("after"));
    ASSERT_TRUE(conn.Exec("COMMIT"));
    ASSERT_TRUE(reports.WaitFor(4));
  }
  EXPECT_EQ(reports.Ok(), (std::map<std::string, bool>{{"after", true}, {"bad", false}, {"before", true}, {"first", true}}));
  for (auto [player, stored] : {std::pair{"1", 1u}, std::pair{"2", 0u}, std::pair{"3", 1u}}) {
    SCOPED_TRACE(player);
    EXPECT_EQ(store::GradeLog::GetList({{"player_id", player}}, "1", "-1").list.size(), stored);
  }
  EXPECT_EQ(store::GradeLogItem::GetList({{"item_id", "ok"}}).list.size(), 0u);  // nothing of the bad score
}

TEST(ScoreWriter, VotesShareTheJudgesBatchAndFailAlone) {
  TempDatabase db;
  auto& conn = RefusingRows("kt_ev_grade_vote", "NEW.device_id = 'bad'");
  Reports reports;
  std::mutex mutex;
  std::map<std::string, bool> votes;
  auto track_vote = [&](std::string device) {
    return [&, device](store::DbResult<void> stored) {
      std::lock_guard lock(mutex);
      votes[device] = stored.has_value();
    };
  };
  auto vote = [](std::string device, std::int64_t score) {
    return store::Vote{.acid = "1", .grade_id = "1", .player_id = "7", .device_id = std::move(device),
                       .address = "127.0.0.1", .score = score};
  };
  {
    ScoreWriter writer;
    // With the write lock held, what follows queues up and goes in together, scores and votes interleaved.
    ASSERT_TRUE(conn.Exec("BEGIN IMMEDIATE"));
    writer.Submit(Entry("7", "1", "10"), reports.Track("judge 1"));
    writer.SubmitVote(vote("a", 4), track_vote("a"));
    writer.Submit(Entry("7", "2", "20"), reports.Track("judge 2"));
    writer.SubmitVote(vote("bad", 5), track_vote("bad"));
    writer.Submit(Entry("7", "3", "30"), reports.Track("judge 3"));
    writer.SubmitVote(vote("b", 8), track_vote("b"));
    writer.SubmitVote(vote("a", 6), track_vote("a again"));
    ASSERT_TRUE(conn.Exec("COMMIT"));
    ASSERT_TRUE(reports.WaitFor(3));
  }  // the writer stops only once everything is reported
  EXPECT_EQ(reports.Ok(), (std::map<std::string, bool>{{"judge 1", true}, {"judge 2", true}, {"judge 3", true}}));
  EXPECT_EQ(votes, (std::map<std::string, bool>{{"a", true}, {"a again", true}, {"b", true}, {"bad", false}}));
  EXPECT_EQ(store::GradeLog::GetList({{"player_id", "7"}}, "1", "-1").count, 3);
  auto part = store::Audience::PartOf("7");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->count, 2);        // one vote per device: "a" replaced its first
  EXPECT_DOUBLE_EQ(part->average, 7);  // (6 + 8) / 2
}

TEST(ScoreWriter, StoppingReportsEverythingPending) {
  TempDatabase db;
  Reports reports;
  {
    ScoreWriter writer;
    for (int i = 0; i < 300; ++i) writer.Submit(Entry(std::to_string(i), "1", "5"), reports.Track(std::to_string(i)));
  }
  EXPECT_EQ(reports.Count(), 300);
  EXPECT_EQ(store::GradeLog::GetList({{"judges_id", "1"}}, "1", "-1").count, 300);
}

}  // namespace
}  // namespace grade::live
