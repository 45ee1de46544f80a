// Store figures on a show-sized round: 1,000 players scored by 30 judges (30,000 score records with
// 10 item scores each), in WAL with synchronous FULL on a real file.
//
//   store_bench [--benchmark_filter=...]      (GRADE_BENCH_DIR picks the folder of the scratch file)
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include "build_paths.hpp"
#include "store/rank_query.hpp"
#include "store/round_result.hpp"
#include "store/store.hpp"

namespace {

using namespace grade::store;

// These sizes fix the seeded data: 30,000 score records and 300,000 item scores. The benchmarks
// also check their results against them, so seed and checks change together.
constexpr int kPlayers = 1000;
constexpr int kJudges = 30;
constexpr int kItems = 10;

// Scratch folder made by main, which deletes it with the database after the run.
std::filesystem::path g_dir;

// For seeding only: a failed step prints its name and the database message, then ends the process,
// since figures from a half-filled round would mean nothing.
void Check(const DbResult<void>& done, const char* what) {
  if (!done) {
    std::cerr << what << ": " << done.error().message << "\n";
    std::exit(1);
  }
}

// Builds the template, then the round, in one transaction with plain prepared inserts.
void Seed(const std::filesystem::path& file) {
  // The schema is read from the source tree, so the benchmark needs that tree in place when it
  // runs.
  std::ifstream in(std::filesystem::path(grade::test::kSourceDir) / "sqlite" / "schema.sql");
  std::stringstream schema;
  schema << in.rdbuf();
  sqlite3* raw = nullptr;
  sqlite3_open(file.string().c_str(), &raw);
  {
    // The inner block bounds the seeding connection. The statements below are declared after it
    // and are therefore destroyed before it, and all are gone before main opens the file through
    // the store.
    Connection conn(raw);
    Check(conn.Exec("PRAGMA synchronous=OFF; BEGIN"), "begin");
    Check(conn.Exec(schema.str()), "schema");
    Check(conn.Exec("ALTER TABLE kt_ev_grade_setting ADD COLUMN pc Text default''"), "alter");
    Check(conn.Exec("ALTER TABLE kt_ev_grade_setting ADD COLUMN h5 Text default''"), "alter");
    // Rows refer to each other by ids written as text. The activity and the round are the first
    // rows of their tables, hence the '1' used for acid and grade_id from here on.
    Check(conn.Exec("INSERT INTO kt_active (active_name, customer_id, status) VALUES ('Show', 1, '1');"
                    "INSERT INTO kt_ev_grade (acid, sort, name) VALUES ('1', 1, 'Final')"),
          "round");
    // The fixed seed repeats the same scores on every run with the same standard library, which
    // keeps figures comparable.
    std::mt19937 random(42);
    std::uniform_int_distribution<int> hundredths(6000, 10000);
    // Runs one insert and readies the statement for the next row. An insert yields no rows, so
    // anything but SQLITE_DONE is an error. The reset is needed before parameters can be bound
    // again; it keeps the old values, so each loop binds every parameter anew.
    auto run = [&](Statement& st) {
      if (st.Step() != SQLITE_DONE) Check(st.Error(), "insert");
      sqlite3_reset(st.Raw());
    };
    Statement item(conn, "INSERT INTO kt_ev_grade_item (acid, sort, name, max_score, min_score) VALUES ('1', ?, ?, '10', '0')");
    for (int i = 1; i <= kItems; ++i) {
      item.Bind(1, std::int64_t{i});
      item.Bind(2, "item " + std::to_string(i));
      run(item);
    }
    Statement judge(conn, "INSERT INTO kt_ev_grade_judges (acid, sort, info) VALUES ('1', ?, ?)");
    for (int j = 1; j <= kJudges; ++j) {
      judge.Bind(1, std::int64_t{j});
      judge.Bind(2, "judge " + std::to_string(j));
      run(judge);
    }
    Statement player(conn, "INSERT INTO kt_ev_grade_player (acid, grade_id, sort, img, column_1, column_2) "
                           "VALUES ('1', '1', ?, '/upload/p.png', ?, ?)");
    for (int p = 1; p <= kPlayers; ++p) {
      player.Bind(1, std::int64_t{p});
      player.Bind(2, "No. " + std::to_string(p));
      player.Bind(3, "Player " + std::to_string(p));
      run(player);
    }
    Statement log(conn, "INSERT INTO kt_ev_grade_log (acid, player_id, grade_id, judges_id, score, judges_type, "
                        "create_time, update_time) VALUES ('1', ?, '1', ?, ?, '0', 1, 1)");
    Statement log_item(conn, "INSERT INTO kt_ev_grade_log_item (acid, item_id, grade_log_id, grade_id, player_id, "
                             "judges_id, score, create_time, update_time) VALUES ('1', ?, ?, '1', ?, ?, ?, 1, 1)");
    // Tracks the id of the record just inserted, counting on ids that run from 1 in insertion
    // order. Player 2 with judge 1 is record 31, and its ten item scores point to 31.
    std::int64_t log_id = 0;
    for (int p = 1; p <= kPlayers; ++p) {
      for (int j = 1; j <= kJudges; ++j) {
        // The total is drawn in hundredths, from 60 to 100 points. A draw of 8734 gives the record
        // 87.34 and each item 8, so items stay within their maximum of 10 but do not add up to the
        // total.
        const int total = hundredths(random);
        log.Bind(1, std::to_string(p));
        log.Bind(2, std::to_string(j));
        log.Bind(3, std::to_string(total / 100) + "." + std::to_string(total % 100));
        run(log);
        ++log_id;
        for (int i = 1; i <= kItems; ++i) {
          log_item.Bind(1, std::to_string(i));
          log_item.Bind(2, std::to_string(log_id));
          log_item.Bind(3, std::to_string(p));
          log_item.Bind(4, std::to_string(j));
          log_item.Bind(5, std::to_string(total / 1000));
          run(log_item);
        }
      }
    }
    Check(conn.Exec("COMMIT"), "commit");
  }
}

// Nothing is written between iterations, so no commit comes between two calls. Compare with the
// next benchmark, which goes to the database each time.
void BM_Rank(benchmark::State& state) {
  for (auto _ : state) {
    auto rank = GradeLog::Rank({{"acid", "1"}, {"grade_id", "1"}});
    if (!rank || rank->size() != kPlayers) state.SkipWithError("bad ranking");
    benchmark::DoNotOptimize(rank);
  }
}
BENCHMARK(BM_Rank)->Unit(benchmark::kMillisecond);

// The same ranking read from the database: what the first request after a commit costs.
void BM_RankFromDatabase(benchmark::State& state) {
  for (auto _ : state) {
    auto rank = RankFromDatabase({{"acid", "1"}, {"grade_id", "1"}});
    if (!rank || rank->size() != kPlayers) state.SkipWithError("bad ranking");
    benchmark::DoNotOptimize(rank);
  }
}
BENCHMARK(BM_RankFromDatabase)->Unit(benchmark::kMillisecond);

// The same under the rules that read every player's scores rather than their totals: the median, and the
// average without the 2 highest and 2 lowest.
void RankFromDatabaseUnder(benchmark::State& state, const Values& rule) {
  // The rule is stored before the loop, outside the timing. Edit runs only when Detail has
  // succeeded.
  if (!GradeSetting::Detail("1") || !GradeSetting::Edit({{"acid", "1"}}, rule)) state.SkipWithError("settings");
  for (auto _ : state) {
    auto rank = RankFromDatabase({{"acid", "1"}, {"grade_id", "1"}});
    if (!rank || rank->size() != kPlayers) state.SkipWithError("bad ranking");
    benchmark::DoNotOptimize(rank);
  }
  // Settings live in the database that all benchmarks share, so rule 0 with a trim of 1 is put
  // back; otherwise later benchmarks would rank under the rule tried here.
  if (!GradeSetting::Edit({{"acid", "1"}}, {{"score_rule", "0"}, {"trim_count", "1"}})) state.SkipWithError("settings");
}
void BM_RankFromDatabaseMedian(benchmark::State& state) { RankFromDatabaseUnder(state, {{"score_rule", "3"}}); }
BENCHMARK(BM_RankFromDatabaseMedian)->Unit(benchmark::kMillisecond);
// With 30 judges, dropping two scores at each end leaves 26 to average per player.
void BM_RankFromDatabaseTrimmed2(benchmark::State& state) {
  RankFromDatabaseUnder(state, {{"score_rule", "0"}, {"trim_count", "2"}});
}
BENCHMARK(BM_RankFromDatabaseTrimmed2)->Unit(benchmark::kMillisecond);

// What a page receives: the round's result (the audience's part when voting is on, ranks, states) as JSON,
// kept while nothing is committed.
void BM_RoundResultJson(benchmark::State& state) {
  for (auto _ : state) {
    // Both the read and the conversion to JSON are timed. The result is dereferenced twice because
    // the successful read holds a pointer to the round's result.
    auto result = RoundResults::Read({{"acid", "1"}, {"grade_id", "1"}});
    if (!result || (*result)->players.size() != kPlayers) state.SkipWithError("bad result");
    auto json = RoundResultJson(**result);
    benchmark::DoNotOptimize(json);
  }
}
BENCHMARK(BM_RoundResultJson)->Unit(benchmark::kMillisecond);

// Page 3 of 10 covers records 21 to 30, while the count must span all 30,000. The listing
// benchmarks are registered ahead of the storing ones, so in that order they see just the seeded
// records.
void BM_GetList2Page(benchmark::State& state) {
  for (auto _ : state) {
    auto page = GradeLog::GetList2({{"acid", "1"}, {"grade_id", "1"}, {"keyword", ""}}, "3", "10");
    if (page.list.size() != 10 || page.count != kPlayers * kJudges) state.SkipWithError("bad page");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetList2Page)->Unit(benchmark::kMillisecond);

// Eleven seeded names contain this keyword, Player 99 and Player 990 to 999, which together have
// 330 records.
void BM_GetList2Keyword(benchmark::State& state) {
  for (auto _ : state) {
    auto page = GradeLog::GetList2({{"acid", "1"}, {"grade_id", "1"}, {"keyword", "Player 99"}}, "1", "10");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetList2Keyword)->Unit(benchmark::kMillisecond);

// One page of 10,000 out of 30,000 records, without a keyword; a shorter list counts as a failure.
void BM_GetList2Export(benchmark::State& state) {
  for (auto _ : state) {
    auto page = GradeLog::GetList2({{"acid", "1"}, {"grade_id", "1"}}, "1", "10000");
    if (page.list.size() != 10000) state.SkipWithError("bad export");
    benchmark::DoNotOptimize(page);
  }
}
BENCHMARK(BM_GetList2Export)->Unit(benchmark::kMillisecond);

// Scores for items 1 to 10, cycling through 5.5 to 9.5. Seed 3 gives item 1 a 9.5 and item 2 a
// 5.5; varying the seed shifts the cycle between entries.
std::vector<std::pair<std::string, std::string>> TenItems(int seed) {
  std::vector<std::pair<std::string, std::string>> items;
  for (int i = 1; i <= kItems; ++i) items.emplace_back(std::to_string(i), std::to_string(5 + (seed + i) % 5) + ".5");
  return items;
}

// One judge's score with ten item scores, committed on its own (one fsync).
void BM_StoreScore(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    ++n;
    // The first pass stores 81.5 from judge 2 for player 2. Player and judge advance together, so
    // a pair comes back after 3,000 passes, and the seed has already scored every pair used.
    ScoreEntry entry{.acid = "1",
                     .grade_id = "1",
                     .player_id = std::to_string(1 + n % kPlayers),
                     .judges_id = std::to_string(1 + n % kJudges),
                     .score = std::to_string(80 + n % 20) + ".5",
                     .item_scores = TenItems(n)};
    auto stored = GradeLog::StoreScore(entry);
    if (!stored) state.SkipWithError(stored.error().message.c_str());
  }
}
BENCHMARK(BM_StoreScore)->Unit(benchmark::kMicrosecond);

// Group commit: 30 judges' scores in one transaction, one savepoint each; the figure is per batch.
void BM_StoreScores30(benchmark::State& state) {
  int n = 0;
  std::vector<ScoreEntry> batch(kJudges);
  for (auto _ : state) {
    ++n;
    // Each batch is one player scored by all judges, from 70.25 to 99.25, and the next batch moves
    // to the next player. Filling the batch is part of the measured time.
    for (int j = 0; j < kJudges; ++j) {
      batch[j] = ScoreEntry{.acid = "1",
                            .grade_id = "1",
                            .player_id = std::to_string(1 + n % kPlayers),
                            .judges_id = std::to_string(j + 1),
                            .score = std::to_string(70 + j) + ".25",
                            .item_scores = TenItems(n + j)};
    }
    // Every entry has its own result, so each one is checked rather than the batch as a whole.
    for (const auto& stored : GradeLog::StoreScores(batch)) {
      if (!stored) state.SkipWithError(stored.error().message.c_str());
    }
  }
  // Counts scores instead of batches, so the reported rate is scores per second.
  state.SetItemsProcessed(state.iterations() * kJudges);
}
BENCHMARK(BM_StoreScores30)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Takes the library's own flags out of the arguments before anything else runs.
  benchmark::Initialize(&argc, argv);
  const char* base = std::getenv("GRADE_BENCH_DIR");
  // The chosen folder must already exist, since mkdtemp creates just the last part, replacing the
  // X characters in place. It also decides which disk the commits are synced to.
  std::string pattern = ((base ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
                         "grade-store-bench-XXXXXX")
                            .string();
  if (!mkdtemp(pattern.data())) return 1;
  g_dir = pattern;
  const auto file = g_dir / "grade.db";
  // Seeding comes first, so the store opens a complete round.
  Seed(file);
  auto db = Database::Open(file);
  if (!db) {
    std::cerr << db.error().message << "\n";
    return 1;
  }
  // The benchmarks pass no database to the store's calls; they rely on this shared one, which must
  // be set before they run.
  SetGradeDB(std::move(*db));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The store gives up the database before its folder is deleted.
  SetGradeDB(nullptr);
  std::filesystem::remove_all(g_dir);
  return 0;
}
