// Player import and import templates through the real binary: a 5,000-row workbook uploaded and imported
// in one transaction, and the two template downloads. Reports the server's resident memory: idle before
// the imports and its peak (VmHWM) after them.
// Usage: manage_import_bench [--benchmark_repetitions=N]   (the server is this build's dist/grade)
#include <benchmark/benchmark.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "host/xlsx_writer.hpp"
#include "support/clients.hpp"
#include "support/manage_client.hpp"
#include "process_memory.hpp"
#include "support/server_process.hpp"

namespace {

namespace fs = std::filesystem;
using grade::test::Call;
using grade::test::Mode;

// Rows in the generated player workbook, also reported as the rows counter. The import posts them
// all in a single request.
constexpr int kRows = 5000;

// The server starts on the first call and lives until the process exits, so the benchmarks here
// share one server and its database.
grade::test::ServerProcess& Server() {
  static grade::test::ServerProcess server;
  return server;
}

// The server's pid: this process's child (the server is the only process it starts).
int ServerPid() {
  // Starts the server if no call has done so yet; without it there would be no child process to
  // find.
  Server();
  return grade::bench::ChildPid();
}

// Built once, on first use, in the benchmark process, so making the workbook adds nothing to the
// server's memory figures.
const std::string& PlayerWorkbook() {
  static const std::string bytes = [] {
    std::vector<grade::XlsxRow> rows;
    for (int i = 0; i < kRows; ++i) {
      // Sort values repeat every 200 rows, so 25 players share each one: rows 0, 200 and 400 all
      // get 0. The player numbers, A0 to A4999, are unique.
      rows.push_back({std::to_string(i % 200), "A" + std::to_string(i), "选手" + std::to_string(i), "某某学校",
                      "一年级", "备注文字"});
    }
    return *grade::ToExcel({"排序", "选手编号", "选手姓名", "学校", "年级", "备注"}, rows);
  }();
  return bytes;
}

// Creates an activity and returns its id. The id is not taken from the create reply but from a
// one-row listing by name, which is why the serial gives every activity of this process its own
// name. An empty listing makes at(0) throw.
std::string NewActivity() {
  static int serial = 0;
  const std::string name = "bench-" + std::to_string(++serial);
  Call(Server().Port(), Mode::kPlain, "active/create", {{"active_name", name}, {"begin_time", "1"}, {"end_time", "2"}});
  auto list = Call(Server().Port(), Mode::kPlain, "active/getList", {{"active_name", name}, {"limit", "1"}, {"page", "1"}});
  return grade::test::Text(list.at("data").as_array().at(0).as_object().at("id"));
}

void BM_ImportPlayers5000(benchmark::State& state) {
  const std::string& book = PlayerWorkbook();
  const int pid = ServerPid();
  // Read after the server is up and before this run's first import. VmHWM is not reset here, so
  // the peak below covers the server's whole life up to that point.
  const long idle = grade::bench::StatusKib(pid, "VmRSS");
  for (auto _ : state) {
    // Every import goes into an activity of its own, so no iteration meets the players of an
    // earlier one. Creating it takes two requests, which are kept out of the timing.
    state.PauseTiming();
    const std::string acid = NewActivity();
    state.ResumeTiming();
    auto reply = grade::test::CallUpload(Server().Port(), Mode::kPlain, "gradePlayer/import",
                                         {{"acid", acid}, {"grade_id", "1"}}, "players.xlsx", book);
    // Success is judged by the code inside the reply, where 0 means imported; otherwise the
    // reply's own message becomes the benchmark's error.
    if (grade::test::Code(reply) != 0) state.SkipWithError(grade::test::Msg(reply).c_str());
  }
  state.counters["rows"] = kRows;
  state.counters["workbook_KiB"] = static_cast<double>(book.size()) / 1024;
  state.counters["idle_rss_MiB"] = static_cast<double>(idle) / 1024;
  state.counters["peak_rss_MiB"] = static_cast<double>(grade::bench::StatusKib(pid, "VmHWM")) / 1024;
  state.counters["peak_over_idle_MiB"] = static_cast<double>(grade::bench::StatusKib(pid, "VmHWM") - idle) / 1024;
}
BENCHMARK(BM_ImportPlayers5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Shared loop of the two template benchmarks: one download per iteration, which counts as failed
// on any status but 200.
void BM_Template(benchmark::State& state, const std::string& target) {
  for (auto _ : state) {
    auto reply = grade::test::HttpGet(Server().Port(), target);
    if (reply.status != 200) state.SkipWithError("template download failed");
  }
}

void BM_JudgesTemplate(benchmark::State& state) { BM_Template(state, "/api/v1/manage/grade/gradeJudges/xlsxDemo"); }
BENCHMARK(BM_JudgesTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayersTemplate(benchmark::State& state) {
  // The library may call this function several times while it looks for an iteration count; the
  // static keeps all those calls on one activity.
  static const std::string acid = NewActivity();
  BM_Template(state, "/api/v1/manage/grade/gradePlayer/xlsxDemo?grade_id=1&acid=" + acid);
}
BENCHMARK(BM_PlayersTemplate)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
