// The process-wide structured logger: JSON lines to standard output and to runtime/log/<date>.log.
#pragma once

#include <boost/system/error_code.hpp>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/source_location.hpp"

namespace grade {

// A message with the location of the code that wrote it, captured at the call site.
struct LogMessage {
  template <class T>
    requires std::convertible_to<const T&, std::string_view>
  LogMessage(const T& text, std::source_location where = std::source_location::current())
      : text(text), where(where) {}
  std::string_view text;
  std::source_location where;
};

// Default text form of one extra value ("<nil>" for nullptr, a null C string or an empty error code).
std::string LogValueText(std::nullptr_t);
std::string LogValueText(std::string_view v);
std::string LogValueText(const char* v);
std::string LogValueText(const std::string& v);
std::string LogValueText(bool v);
std::string LogValueText(long long v);
std::string LogValueText(unsigned long long v);
std::string LogValueText(double v);
std::string LogValueText(const boost::system::error_code& v);
template <std::integral T>
  requires(!std::same_as<T, bool>)
std::string LogValueText(T v) {
  if constexpr (std::is_signed_v<T>) return LogValueText(static_cast<long long>(v));
  else return LogValueText(static_cast<unsigned long long>(v));
}

// Where and how the log file is kept. The defaults are the production ones; tests shrink them.
struct LogOptions {
  std::filesystem::path dir = "runtime/log";  // made absolute when the logger is created
  std::uint64_t max_size = 500ull * 1024 * 1024;  // a write that would pass this rotates the file first
  std::size_t max_backups = 3;  // 0: no limit
  std::chrono::hours max_age{28 * 24};
  bool compress = true;
  std::FILE* echo = stdout;    // every entry is echoed here before it goes to the file
  std::FILE* errors = stderr;  // "<time> write error: <text>" when the file cannot be written
};

class Log {
 public:
  enum class Level { kInfo, kError };

  explicit Log(LogOptions options = {});
  ~Log();  // waits for a pending compression of backups
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  template <class... Values>
  void Info(LogMessage msg, const Values&... values) {
    Write(Level::kInfo, msg, JoinData(values...));
  }
  template <class... Values>
  void Error(LogMessage msg, const Values&... values) {
    Write(Level::kError, msg, JoinData(values...));
  }

  // One entry, written as one unit to standard output then to the file.
  void Write(Level level, const LogMessage& msg, const std::string& data);

  // The live file: <dir>/<local date at creation>.log, fixed for the life of the logger.
  const std::filesystem::path& FilePath() const;

 private:
  template <class... Values>
  static std::string JoinData(const Values&... values) {
    std::string data;
    bool first = true;
    ((data += first ? "" : " ", data += LogValueText(values), first = false), ...);
    return data + "\n";
  }

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The one logger, created on first use (thread-safe) and never destroyed.
Log& NewLog();

// A fault of the input rather than of the code (a malformed message, say): Recover logs it as one line
// with its reason, without a stack.
struct InputFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A fault's text: what() of a standard exception, "unknown fault" for anything else.
std::string FaultText(std::exception_ptr fault);

// Logs the exception in flight (its text as message, a stack trace as data: one module and offset per
// frame, which addr2line turns into lines, so that no debug information is loaded into the process). Call
// inside a catch block at a message or request boundary; never throws.
void Recover(std::exception_ptr fault = std::current_exception(),
             std::source_location where = std::source_location::current());

}  // namespace grade
