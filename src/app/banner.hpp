// What the program says about itself on the console: the answers to --help and --version, and the start
// banner with the addresses an organiser hands out.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace grade::app {

// Answers `--help`/`-h` or `--version` given as the only argument: prints to standard output and returns the
// exit status (0), before anything reads .env or touches the data directory. No value: start the server.
std::optional<int> AnswerInfoOption(int argc, char** argv);

// The banner printed once the server listens: version, data directory, and the three pages' addresses on
// this computer and at each network address (the addresses the pages put into their QR codes).
std::string StartBanner(unsigned short port, const std::string& data_dir, const std::vector<std::string>& addresses);

}  // namespace grade::app
