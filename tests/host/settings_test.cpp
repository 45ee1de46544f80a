// The application symbol, the data directory, the command line and the environment file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "host/settings.hpp"
#include "support/server_process.hpp"

namespace grade {
namespace {

// The symbol is the last path component, split at either kind of slash, with each ".exe" removed
// and not just the final one: my.exe.tool.exe becomes my.tool. A program called main takes the
// name grade instead.
TEST(Settings, SymbolOfProgramPath) {
  struct Case {
    const char* path;
    const char* symbol;
  };
  const Case cases[] = {
      {R"(C:\Apps\scoring.exe)", "scoring"},
      {R"(C:\Apps\main.exe)", "grade"},
      {"main", "grade"},
      {"./main", "grade"},
      {R"(C:\Apps\my.exe.tool.exe)", "my.tool"},
      {"/opt/grade/dist/grade", "grade"},
      {"./scoring", "scoring"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(SymbolOf(c.path), c.symbol);
  }
}

TEST(Settings, CommandLineGivesEnvironmentAndPort) {
  struct Case {
    std::vector<std::string> args;
    const char* environment;
    const char* port;
  };
  const Case cases[] = {
      {{"./grade"}, "test", "3001"},
      {{"./grade", "pre"}, "pre", "3001"},
      {{"./grade", "pre", "8080"}, "pre", "8080"},
      {{"./grade", "master", "9000"}, "master", "9000"},
      {{"./grade", "nonsense", "9000"}, "test", "9000"},
      {{"./grade", "", "9000"}, "test", "9000"},
  };
  // The settings are process-wide and set anew for each row, so a later call must replace the
  // earlier values: "nonsense" follows "master" and has to fall back to test, while its port still
  // counts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.size());
    std::vector<char*> argv;
    // A modifiable copy, since argv needs char pointers and the row is const. It must outlive the
    // calls below because argv points into it.
    auto args = c.args;
    for (auto& a : args) argv.push_back(a.data());
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(ServiceEnvironment(), c.environment);
    EXPECT_EQ(ListenPort(), c.port);
  }
}

// The program name supplies the last directory, scoring, and the environment supplies its parent.
// The variables are removed one after another to show the order: APPDATA first, then
// XDG_DATA_HOME, then .local/share under HOME.
TEST(Settings, DataDirectoryFollowsAppdataThenXdg) {
  std::string program = "/x/scoring";
  char* argv[] = {program.data()};
  SetCommandLine(1, argv);
  ::setenv("APPDATA", "/data/app", 1);
  EXPECT_EQ(DataDir(), std::filesystem::path("/data/app/scoring"));
  EXPECT_EQ(DatabasePath(), std::filesystem::path("/data/app/scoring/grade.db"));
  EXPECT_EQ(UploadDir(), std::filesystem::path("/data/app/scoring/upload"));
  std::string appdata = std::getenv("APPDATA");
  ::unsetenv("APPDATA");
  ::setenv("XDG_DATA_HOME", "/xdg", 1);
  EXPECT_EQ(DataDir(), std::filesystem::path("/xdg/scoring"));
  ::unsetenv("XDG_DATA_HOME");
  // Copied into a string because the setenv that follows may invalidate the pointer getenv
  // returned.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DataDir(), std::filesystem::path("/home/u/.local/share/scoring"));
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("APPDATA", appdata.c_str(), 1);
}

TEST(Settings, EnvFileNeverOverridesSetVariables) {
  test::TempDir dir;
  auto file = dir.Path() / ".env";
  // One line for each form the loader meets: a comment, a name already set, spaces around the
  // equals sign with a quoted value, an export prefix, and a line with no equals sign.
  std::ofstream(file) << "# comment\nGRADE_T_SET=from-file\nGRADE_T_NEW = \"quoted value\"\nexport GRADE_T_EXP=1\nbroken\n";
  ::setenv("GRADE_T_SET", "already", 1);
  ::unsetenv("GRADE_T_NEW");
  LoadEnvFile(file);
  LoadEnvFile(dir.Path() / "missing.env");  // ignored
  EXPECT_STREQ(std::getenv("GRADE_T_SET"), "already");
  EXPECT_STREQ(std::getenv("GRADE_T_NEW"), "quoted value");
  EXPECT_STREQ(std::getenv("GRADE_T_EXP"), "1");
}

TEST(Settings, ParamsKeyMustBeSixteenAsciiCharacters) {
  ::unsetenv("GRADE_PARAMS_KEY");
  // With the variable unset a built-in key of the required length applies, so loading succeeds.
  ASSERT_TRUE(LoadParamsKey());
  EXPECT_EQ(ParamsKey(), "grade-params-key");
  // These have 5, 17 and 14 characters. The last takes 26 bytes in UTF-8, so it misses sixteen
  // whether characters or bytes are counted.
  for (const char* bad : {"short", "seventeen-chars!!", "ключ-ключ-ключ"}) {
    SCOPED_TRACE(bad);
    ::setenv("GRADE_PARAMS_KEY", bad, 1);
    EXPECT_FALSE(LoadParamsKey());
  }
  ::setenv("GRADE_PARAMS_KEY", "0123456789abcdef", 1);
  ASSERT_TRUE(LoadParamsKey());
  EXPECT_EQ(ParamsKey(), "0123456789abcdef");
  ::unsetenv("GRADE_PARAMS_KEY");
}

TEST(Settings, TranslationFileMustBeOneMapping) {
  test::TempDir dir;
  std::ofstream(dir.Path() / "ok.yaml") << "a: b\nnested:\n  c: d\n";
  std::ofstream(dir.Path() / "list.yaml") << "- a\n- b\n";
  std::ofstream(dir.Path() / "bad.yaml") << "a: [unclosed\n";
  ASSERT_TRUE(LoadLocales(dir.Path() / "ok.yaml"));
  // The plain entry counts one and the nested mapping, which has a single child, adds one more.
  EXPECT_EQ(DictionarySize(), 2u);
  // Three different failures: the root is a sequence, the YAML does not parse, and the file does
  // not exist.
  EXPECT_FALSE(LoadLocales(dir.Path() / "list.yaml"));
  EXPECT_FALSE(LoadLocales(dir.Path() / "bad.yaml"));
  EXPECT_FALSE(LoadLocales(dir.Path() / "missing.yaml"));
  EXPECT_EQ(DictionarySize(), 2u);  // left as it was
}

}  // namespace
}  // namespace grade
