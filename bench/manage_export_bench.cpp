// Score exports and the score listing through the real binary, on a round with 1,000 players scored by
// 30 judges (30,000 records): the ranking export, the detailed-records export (its 10,000 newest records)
// and one listing page of 10 with its count. Each export also reports the server's resident memory: idle
// before its first request, and the peak (VmHWM, reset first through clear_refs) while the export ran.
// Usage: manage_export_bench [--benchmark_repetitions=N]   (the server is this build's dist/grade)
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/clients.hpp"
#include "support/score_seed.hpp"
#include "process_memory.hpp"
#include "support/server_process.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kPlayers = 1000;
constexpr int kJudges = 30;
const std::string kAcid = "1";

grade::test::ServerProcess& Server() {
  static grade::test::ServerProcess server;
  return server;
}

// The round's id, seeded once straight into the server's database.
const std::string& Round() {
  static const std::string round = [] {
    grade::test::ScoreSeed seed(Server().DataDir() / "grade.db");
    const std::string grade_id = seed.Round(kAcid, "决赛");
    seed.Captions(kAcid, grade_id, {"选手编号", "选手姓名", "学校", "年级", "备注"});
    std::vector<std::string> players, judges;
    for (int p = 0; p < kPlayers; ++p) {
      const std::string n = std::to_string(p);
      players.push_back(seed.Player(kAcid, grade_id, n, {"A" + n, "选手" + n, "某某学校", "一年级", "备注文字"},
                                    "upload/" + n + ".jpg"));
    }
    for (int j = 0; j < kJudges; ++j) judges.push_back(seed.Judge(kAcid, "评委" + std::to_string(j)));
    std::vector<grade::store::ScoreEntry> entries;
    for (int j = 0; j < kJudges; ++j)
      for (int p = 0; p < kPlayers; ++p)
        entries.push_back({kAcid, grade_id, players[p], judges[j], std::to_string(60 + (p * 7 + j * 13) % 40) + ".5",
                           std::nullopt});
    seed.Scores(entries);
    return grade_id;
  }();
  return round;
}

// The server's pid: this process's child (the server is the only process it starts).
int ServerPid() {
  Server();
  return grade::bench::ChildPid();
}

void Run(benchmark::State& state, const std::string& route, const std::string& query, bool memory) {
  const std::string target = "/api/v1/manage/grade/" + route + "?" + query;
  const int pid = ServerPid();
  // Idle: resident size of the started server before its first request (the seed goes around it).
  static const long idle = grade::bench::StatusKib(pid, "VmRSS");
  if (memory) grade::bench::ResetPeak(pid);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto reply = grade::test::HttpGet(Server().Port(), target);
    if (reply.status != 200) state.SkipWithError("request failed");
    bytes = reply.body.size();
  }
  state.counters["reply_KiB"] = static_cast<double>(bytes) / 1024;
  if (memory) {
    const long peak = grade::bench::StatusKib(pid, "VmHWM");
    state.counters["idle_rss_MiB"] = static_cast<double>(idle) / 1024;
    state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024;
    state.counters["peak_over_idle_MiB"] = static_cast<double>(peak - idle) / 1024;
  }
}

void BM_ExportRank(benchmark::State& state) {
  Run(state, "gradeLog/exportRank", "grade_id=" + Round() + "&acid=" + kAcid, true);
}
BENCHMARK(BM_ExportRank)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_ExportGetList(benchmark::State& state) {
  Run(state, "gradeLog/exportGetList", "grade_id=" + Round() + "&acid=" + kAcid, true);
}
BENCHMARK(BM_ExportGetList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

// The same 10,000 records as a JSON listing: what the export costs beyond reading them.
void BM_GetList10000(benchmark::State& state) {
  Run(state, "gradeLog/getList", "acid=" + kAcid + "&grade_id=" + Round() + "&page=1&limit=10000", true);
}
BENCHMARK(BM_GetList10000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_GetListPage(benchmark::State& state) {
  Run(state, "gradeLog/getList", "acid=" + kAcid + "&grade_id=" + Round() + "&page=3&limit=10", false);
}
BENCHMARK(BM_GetListPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GetListKeywordPage(benchmark::State& state) {
  Run(state, "gradeLog/getList",
      "acid=" + kAcid + "&grade_id=" + Round() + "&page=1&limit=10&keyword=%E9%80%89%E6%89%8B99", false);
}
BENCHMARK(BM_GetListKeywordPage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
