/*
 * Holds the start-up configuration in three file-level variables and answers questions about it.
 * SetCommandLine must come first, since the symbol, the data paths, the service environment and
 * the port derive from it. LoadEnvFile has to run before the settings it supplies are read,
 * LoadParamsKey among them. The variables have no lock, so the setters belong before other threads
 * start.
 */
#include "host/settings.hpp"

#include <yaml-cpp/yaml.h>

#include <cstdlib>
#include <fstream>
#include <mutex>

namespace grade {

namespace {

std::vector<std::string> g_command_line;
// The default is 16 bytes long, the length LoadParamsKey demands of a replacement.
std::string g_params_key = "grade-params-key";
YAML::Node g_dictionary;  // written once before serving starts

std::string Trim(std::string_view s) {
  auto begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string_view::npos) return {};
  auto end = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

void SetCommandLine(int argc, char** argv) { g_command_line.assign(argv, argv + argc); }

const std::vector<std::string>& CommandLine() { return g_command_line; }

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// "C:\apps\grade.exe" loses ".exe" and then its folders, giving "grade"; "/opt/run/main" gives
// "main" and so "grade" too. The match is case-sensitive.
std::string SymbolOf(std::string_view program_path) {
  std::string path(program_path);
  for (auto at = path.find(".exe"); at != std::string::npos; at = path.find(".exe", at)) path.erase(at, 4);
  // The event PC passes backslashes; these machines pass slashes.
  auto slash = path.find_last_of("\\/");
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last == "main" ? "grade" : last;
}

std::string GetSymbol() { return SymbolOf(g_command_line.empty() ? std::string("grade") : g_command_line[0]); }

// A variable set to the empty string counts as unset. The last element is the symbol, so renaming
// the executable changes the directory.
std::filesystem::path DataDir() {
  std::filesystem::path root;
  if (auto appdata = Env("APPDATA"); !appdata.empty()) {
    root = appdata;
  } else if (auto xdg = Env("XDG_DATA_HOME"); !xdg.empty()) {
    root = xdg;
  } else {
    root = std::filesystem::path(Env("HOME")) / ".local" / "share";
  }
  return root / GetSymbol();
}

std::filesystem::path UploadDir() { return DataDir() / "upload"; }
std::filesystem::path DatabasePath() { return DataDir() / "grade.db"; }
std::filesystem::path TemplateDatabasePath() { return std::filesystem::path("sqlite") / "grade.db"; }

std::string ServiceEnvironment() {
  if (g_command_line.size() > 1) {
    const auto& name = g_command_line[1];
    if (name == "pre" || name == "master") return name;
  }
  return "test";
}

std::string ServiceUrl() {
  auto env = ServiceEnvironment();
  if (env == "pre") return Env("GRADE_SERVICE_URL_PRE");
  if (env == "master") return Env("GRADE_SERVICE_URL_MASTER");
  return Env("GRADE_SERVICE_URL_TEST");
}

std::string ListenPort() { return g_command_line.size() > 2 ? g_command_line[2] : "3001"; }

const std::string& ParamsKey() { return g_params_key; }

// Reads the variable directly, not through Env, because unset (keep the default) differs from set
// but empty (an error). On error the key in force stays.
boost::system::result<void, std::string> LoadParamsKey() {
  const char* value = std::getenv("GRADE_PARAMS_KEY");
  if (!value) return {};
  std::string key = value;
  bool ascii = true;
  for (unsigned char c : key) ascii = ascii && c >= 0x20 && c < 0x7f;
  if (key.size() != 16 || !ascii)
    return std::string("GRADE_PARAMS_KEY must be exactly 16 ASCII characters (AES-128 key), got ") +
           std::to_string(key.size()) + " bytes";
  g_params_key = key;
  return {};
}

// A file that cannot be opened yields no lines and so changes nothing.
void LoadEnvFile(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    auto text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (text.rfind("export ", 0) == 0) text = Trim(text.substr(7));
    // Only the first "=" splits: A="x=1" gives the key A and the value x=1.
    auto eq = text.find('=');
    if (eq == std::string::npos) continue;
    auto key = Trim(text.substr(0, eq));
    auto value = Trim(text.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (key.empty()) continue;
    // Without overwriting, the first of two lines with the same key wins.
    setenv(key.c_str(), value.c_str(), /*overwrite=*/0);
  }
}

boost::system::result<void, std::string> LoadLocales(const std::filesystem::path& file) {
  try {
    YAML::Node node = YAML::LoadFile(file.string());
    if (!node.IsMap()) return std::string("yaml: not a mapping: ") + file.string();
    // Assigned only after loading and the mapping check have succeeded.
    g_dictionary = node;
    return {};
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
}

std::size_t DictionarySize() { return g_dictionary.IsMap() ? g_dictionary.size() : 0; }

}  // namespace grade
