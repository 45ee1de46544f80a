// What the real binary says on the console: --version and --help, and the start banner.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/json/parse.hpp>

#include <algorithm>
#include <cstdio>

#include "build_paths.hpp"
#include "support/clients.hpp"
#include "support/server_process.hpp"

namespace grade::test {
namespace {

namespace fs = std::filesystem;

struct Answer {
  int status = -1;
  std::string output;
};

// Runs the built program with one argument in its install directory, with APPDATA in a temporary folder.
Answer RunOnce(const fs::path& appdata, const std::string& argument) {
  auto command = "cd '" + std::string(kDistDir) + "' && APPDATA='" + appdata.string() + "' ./grade " + argument;
  Answer answer;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return answer;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) answer.output.append(chunk, n);
  int status = ::pclose(pipe);
  answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return answer;
}

// The version as `grade --version` names it.
std::string VersionOfBinary() {
  TempDir appdata;
  auto answer = RunOnce(appdata.Path(), "--version");
  const std::string prefix = "grade ";
  if (answer.output.rfind(prefix, 0) != 0 || answer.output.back() != '\n') return {};
  return answer.output.substr(prefix.size(), answer.output.size() - prefix.size() - 1);
}

TEST(Console, HelpAndVersionAnswerWithoutTouchingTheDataDirectory) {
  TempDir appdata;
  struct Case {
    std::string argument, expected_start;
  };
  for (const Case& c : {Case{"--version", "grade "}, Case{"--help", "Usage: grade [environment] [port]\n"},
                        Case{"-h", "Usage: grade [environment] [port]\n"}}) {
    SCOPED_TRACE(c.argument);
    auto answer = RunOnce(appdata.Path(), c.argument);
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.output.rfind(c.expected_start, 0), 0u) << answer.output;
    EXPECT_TRUE(fs::is_empty(appdata.Path())) << "the data directory was made";
  }
  auto version = VersionOfBinary();
  ASSERT_FALSE(version.empty());
  // Three dot-separated numbers, the project version.
  EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 2) << version;
  EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
}

TEST(Console, BannerNamesTheVersionTheDataDirectoryAndEveryAddressOfThePages) {
  const auto version = VersionOfBinary();
  ASSERT_FALSE(version.empty());
  ServerProcess server;
  const auto port = std::to_string(server.Port());

  // The same addresses as the page data, which the QR codes use, plus this computer. The banner is written
  // and flushed before the server handles its first request, so it is complete once /html answers.
  auto page = HttpGet(server.Port(), "/html");
  ASSERT_EQ(page.status, 200u);
  const std::string marker = "window.GRADE_PAGE_DATA = ";
  auto at = page.body.find(marker);
  ASSERT_NE(at, std::string::npos);
  auto end = page.body.find(";</script>", at);
  ASSERT_NE(end, std::string::npos);
  auto data = boost::json::parse(page.body.substr(at + marker.size(), end - at - marker.size())).as_object();
  EXPECT_EQ(std::string_view(data.at("version").as_string()), version);
  // Started on port 0: the page data (the judges' links) names the port the system picked, as the banner does.
  EXPECT_EQ(std::string_view(data.at("port").as_string()), port);

  const auto output = server.Output();
  EXPECT_NE(output.find("grade " + version + " is listening on port " + port + "\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Data directory: " + server.DataDir().string() + "\n"), std::string::npos) << output;
  std::vector<std::string> hosts = {"localhost"};
  for (const auto& address : data.at("addresses").as_array()) hosts.emplace_back(address.as_string());
  for (const auto& host : hosts) {
    for (const char* route : {"manage", "screen", "judge"}) {
      auto url = "http://" + host + ":" + port + "/html#/" + route + "\n";
      EXPECT_NE(output.find(url), std::string::npos) << url << output;
    }
  }
}

}  // namespace
}  // namespace grade::test
