// Resident memory of the server a benchmark started, read from /proc.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace grade::bench {

// The process this one started (the server under measurement); -1 when there is none.
inline int ChildPid() {
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // pid (comm) state ppid ...: the command may hold spaces, so read from the last ")".
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent) return std::stoi(entry.path().filename().string());
  }
  return -1;
}

// A line of /proc/<pid>/status in KiB ("VmRSS", "VmHWM").
inline long StatusKib(int pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Lets VmHWM start again from the current resident size.
inline void ResetPeak(int pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

}  // namespace grade::bench
