// Start-up configuration: command line, settings from the environment (and .env), the data directory.
#pragma once

#include <boost/system/result.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace grade {

// Keeps the command line for the symbol and the environment name; called first thing by main.
void SetCommandLine(int argc, char** argv);
const std::vector<std::string>& CommandLine();

// The application symbol of a program path: ".exe" removed everywhere, the last element after "\" or "/",
// "main" becoming "grade".
std::string SymbolOf(std::string_view program_path);
std::string GetSymbol();

// <APPDATA>/<symbol>, else <XDG_DATA_HOME>/<symbol>, else ~/.local/share/<symbol>; read at each use.
std::filesystem::path DataDir();
std::filesystem::path UploadDir();
std::filesystem::path DatabasePath();
// The template database of the installation, relative to the working directory: a first start copies it,
// a restore fills a copy of it.
std::filesystem::path TemplateDatabasePath();

// Environment name of the maker's online service: "test" (default, also for unknown names), "pre", "master".
std::string ServiceEnvironment();
// Base URL of that environment from GRADE_SERVICE_URL_TEST/_PRE/_MASTER; empty when unset.
std::string ServiceUrl();
// Listening port text: the second argument, else "3001".
std::string ListenPort();

// The shared key of the encrypted request mode (GRADE_PARAMS_KEY, default "grade-params-key").
const std::string& ParamsKey();
// Checks GRADE_PARAMS_KEY once at start: 16 ASCII characters, else the error to show.
boost::system::result<void, std::string> LoadParamsKey();

// Loads KEY=VALUE lines into the environment without overriding variables already set.
void LoadEnvFile(const std::filesystem::path& file);
// Reads the translation file (one YAML mapping) into the dictionary; on error the dictionary stays as it was.
boost::system::result<void, std::string> LoadLocales(const std::filesystem::path& file);
std::size_t DictionarySize();

// An environment variable, empty when unset.
std::string Env(const char* name);

}  // namespace grade
