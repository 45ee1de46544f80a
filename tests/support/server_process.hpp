// Runs the real server binary from a private copy of the laid-out installation, with its own data
// directory, so that test runs never share logs or data. It listens on a port the system picks (port 0),
// read from its banner: a port chosen by the test and freed for the server could be taken in between on a
// busy machine.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace grade::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A port that was free a moment ago (for a port nothing should listen on; a server gets port 0 instead).
unsigned short FreePort();

class ServerProcess {
 public:
  struct Options {
    std::string environment{};                 // first argument; empty: none given
    std::map<std::string, std::string> env{};  // extra environment variables
    bool with_template = true;                 // false: the install lacks sqlite/grade.db
    std::string program_name = "grade";        // the executable's file name in the copy
    bool wait_listening = true;
    unsigned short port = 0;                   // 0: the system picks one at the first start
    std::filesystem::path app_data = {};       // APPDATA; empty: a fresh folder of its own
  };

  ServerProcess();
  explicit ServerProcess(Options options);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The port given, or the one the first start got (0 while no banner has named it).
  unsigned short Port() const;
  int Pid() const { return pid_; }  // -1 when not running
  const std::filesystem::path& WorkDir() const { return work_dir_; }   // the install copy (cwd)
  const std::filesystem::path& AppData() const { return app_data_; }   // APPDATA of the process
  std::filesystem::path DataDir() const { return app_data_ / options_.program_name; }
  std::string Output() const;  // standard output so far
  std::string Errors() const;  // standard error so far

  // Starts (again) with the same install, data directory and port; a restart fails when another process has
  // taken that port meanwhile.
  void Start();
  // SIGTERM, then SIGKILL after a grace period; returns the exit status (or 128 + signal).
  int Stop();
  // SIGKILL at once, as a power cut would end it; returns once the process is gone. Safe from any thread
  // while no other member is used.
  void Kill();
  // Waits for the process to end by itself; no value when it is still running at the deadline.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  bool Running();

 private:
  bool WaitListening(std::chrono::milliseconds timeout);
  // The port named by the banner this start printed; 0 until it is out.
  unsigned short BannerPort() const;

  Options options_;
  TempDir root_;
  std::filesystem::path work_dir_, app_data_;
  mutable unsigned short port_ = 0;
  std::size_t output_at_start_ = 0;  // the standard output file's size when this start began
  int pid_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace grade::test
