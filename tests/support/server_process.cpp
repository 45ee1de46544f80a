/*
 * Copies the installation into a temporary directory, forks and runs the server there, and follows
 * it through its two output files and waitpid. Start notes where the output file ends, launches
 * the child and polls for the banner, from which BannerPort takes the port. The process state
 * lives in pid_ and exit_status_: Running reaps an ended child and fills both, WaitExit and Stop
 * build on it, and Kill reaps by itself.
 */
#include "support/server_process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "build_paths.hpp"

namespace grade::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = fs::temp_directory_path() / ("grade-test-" + std::to_string(rd()));
    // False means the directory already exists, so a name taken by another run leads to a new
    // number, not a shared directory.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload does not report a failed removal by throwing; an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

unsigned short FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below then tells which port it was.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

namespace {

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ServerProcess::ServerProcess() : ServerProcess(Options{}) {}

ServerProcess::ServerProcess(Options options) : options_(std::move(options)) {
  work_dir_ = root_.Path() / "install";
  app_data_ = options_.app_data.empty() ? root_.Path() / "appdata" : options_.app_data;
  // An existing folder is accepted, so a test can pass the app_data of an earlier server and start
  // on its data.
  fs::create_directories(app_data_);
  fs::copy(kDistDir, work_dir_, fs::copy_options::recursive);
  fs::remove_all(work_dir_ / "runtime");
  if (options_.program_name != "grade") fs::rename(work_dir_ / "grade", work_dir_ / options_.program_name);
  if (!options_.with_template) fs::remove(work_dir_ / "sqlite" / "grade.db");
  port_ = options_.port;
  Start();
}

ServerProcess::~ServerProcess() {
  if (pid_ > 0) Stop();
  // Built with the sanitizers, the server reports its leaks on standard error as it ends, and its races as
  // it meets them: the test that started it fails with the report.
  const std::string errors = Errors();
  if (auto at = errors.find("ERROR: LeakSanitizer"); at != std::string::npos)
    ADD_FAILURE() << "the server leaked:\n" << errors.substr(at, 8000);
  if (auto at = errors.find("WARNING: ThreadSanitizer"); at != std::string::npos)
    ADD_FAILURE() << "the server raced:\n" << errors.substr(at, 16000);
}

unsigned short ServerProcess::Port() const {
  // Without wait_listening nothing has read the banner yet, so it is looked up here until found
  // and then kept, which is why port_ is mutable.
  if (port_ == 0) port_ = BannerPort();
  return port_;
}

void ServerProcess::Start() {
  exit_status_.reset();
  std::error_code missing;
  // The output file is appended to across restarts, so its size now marks where this start's text
  // begins. Searching from 0 would find the banner of an earlier run. A missing file, as at the
  // first start, counts as 0.
  const auto written = fs::file_size(root_.Path() / "stdout.txt", missing);
  output_at_start_ = missing ? 0 : written;
  // The environment is passed even when empty, so that the port stays the second argument. The
  // relative program path resolves after the child's chdir.
  std::vector<std::string> args = {"./" + options_.program_name, options_.environment, std::to_string(port_)};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::chdir(work_dir_.c_str());
    int out = ::open((root_.Path() / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    int err = ::open((root_.Path() / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::setenv("APPDATA", app_data_.c_str(), 1);
    // Set after APPDATA and with overwriting on, so an APPDATA entry in env wins over app_data_.
    for (const auto& [name, value] : options_.env) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // execv needs the list closed by a null pointer. It returns only on failure, and _exit then
    // ends the child without running the exit handlers copied from the test process.
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  if (options_.wait_listening && !WaitListening(std::chrono::seconds(20)))
    throw std::runtime_error("server did not listen" + (port_ ? " on port " + std::to_string(port_) : std::string()) +
                             "; stderr: " + Errors());
}

// The banner is printed once the port is bound and served; a connection would not tell this server from
// another process on the port.
bool ServerProcess::WaitListening(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto port = BannerPort()) {
      port_ = port;
      return true;
    }
    // A server that has ended will print no banner, so there is no point in waiting for the
    // deadline.
    if (!Running()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

unsigned short ServerProcess::BannerPort() const {
  static constexpr std::string_view kListening = " is listening on port ";
  std::ifstream in(root_.Path() / "stdout.txt", std::ios::binary);
  in.seekg(static_cast<std::streamoff>(output_at_start_));
  std::ostringstream text;
  text << in.rdbuf();
  const std::string output = text.str();
  const auto at = output.find(kListening);
  if (at == std::string::npos) return 0;
  const auto digits = at + kListening.size();
  const auto end = output.find('\n', digits);
  if (end == std::string::npos) return 0;  // the line is not all out yet
  unsigned port = 0;
  auto [stop, parsed] = std::from_chars(output.data() + digits, output.data() + end, port);
  // The rest of the line must be digits and fit a port: "8080" gives 8080, while "8080 ok" and
  // "70000" give 0, the same as no banner.
  return parsed == std::errc() && stop == output.data() + end && port <= 65535 ? static_cast<unsigned short>(port) : 0;
}

bool ServerProcess::Running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 while the child lives. An ended child can be reaped once only, so its status
  // is saved at that moment and pid_ becomes -1. Death by a signal is stored as 128 plus its
  // number, so SIGTERM (15) gives 143.
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  if (done == pid_) {
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
  }
  return false;
}

std::optional<int> ServerProcess::WaitExit(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // Running is asked before the clock, so even a zero timeout notices a process that has already
  // ended.
  while (Running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_status_;
}

int ServerProcess::Stop() {
  if (Running()) {
    ::kill(pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      WaitExit(std::chrono::seconds(5));
    }
  }
  // -1 stands for no known status, for example when the process was never started.
  return exit_status_.value_or(-1);
}

void ServerProcess::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  // Blocks until the child is reaped; a signal arriving in the test process can interrupt the wait
  // with EINTR, and then it is repeated.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Set to 128 + 9 = 137 without looking at the status that waitpid filled in.
  exit_status_ = 128 + SIGKILL;
  pid_ = -1;
}

std::string ServerProcess::Output() const { return ReadAll(root_.Path() / "stdout.txt"); }
std::string ServerProcess::Errors() const { return ReadAll(root_.Path() / "stderr.txt"); }

}  // namespace grade::test
