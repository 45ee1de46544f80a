/*
 * Writes log entries as one JSON object per line to an echo stream and to a size-limited file.
 * Log::Write encodes message and data into a payload, the spdlog logger hands it to both sinks,
 * and the shared formatter type adds level, time and caller around it. The file sink moves a full
 * file aside under its lock and then only signals a worker thread, which compresses and prunes the
 * backups. Failures of the file or the compression go to the separate errors stream, not back into
 * the log. Recover turns a caught exception into an error entry, and the LogValueText overloads
 * render single values as text.
 */
#include "host/log.hpp"

#include <boost/stacktrace/stacktrace.hpp>
#include <dlfcn.h>
#include <spdlog/details/os.h>
#include <spdlog/formatter.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "host/json_text.hpp"

namespace grade {
namespace {

using Clock = std::chrono::system_clock;

// The system's JSON string escapes ("<", ">", "&" as \u003c...; bad UTF-8 as U+FFFD), so that one bad
// value cannot make a line unreadable.
void AppendJsonString(std::string& out, std::string_view s) { json::AppendString(out, s); }

// 2024-03-05T14:03:07.123+0800 in local time; "Z" in place of a zero offset.
std::string EntryTime(Clock::time_point t) {
  const auto secs = Clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  const std::tm tm = spdlog::details::os::localtime(secs);
  const int offset = spdlog::details::os::utc_minutes_offset(tm);
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", tm.tm_year + 1900, tm.tm_mon + 1,
                        tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms < 0 ? ms + 1000 : ms));
  if (offset == 0) {
    std::snprintf(buf + n, sizeof buf - n, "Z");
  } else {
    // The sign is printed separately so that hours and minutes are both divided from a positive
    // number: 480 minutes give +0800, and -210 give -0330.
    const int a = offset < 0 ? -offset : offset;
    std::snprintf(buf + n, sizeof buf - n, "%c%02d%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
  }
  return buf;
}

std::string LocalDate(Clock::time_point t) {
  const std::tm tm = spdlog::details::os::localtime(Clock::to_time_t(t));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// Backup stamp in UTC: 2024-03-05T06-03-07.123.
std::string BackupStamp(Clock::time_point t) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(t);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{ms - day};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d-%02d-%02d.%03d", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

// Inverse of BackupStamp; nothing for a name that is not one of ours.
std::optional<Clock::time_point> ParseBackupStamp(std::string_view s) {
  // The length test stands first because the fixed positions after it rely on it. Each number must
  // then fill its whole field, and the calendar check refuses dates such as February 30, so
  // unrelated files in the folder are not taken for backups.
  if (s.size() != 23 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != '-' || s[16] != '-' ||
      s[19] != '.')
    return std::nullopt;
  auto num = [&](std::size_t pos, std::size_t len, int& v) {
    auto [p, ec] = std::from_chars(s.data() + pos, s.data() + pos + len, v);
    return ec == std::errc{} && p == s.data() + pos + len;
  };
  int y, mo, d, h, mi, se, ms;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) ||
      !num(17, 2, se) || !num(20, 3, ms))
    return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month(mo), std::chrono::day(d)};
  if (!ymd.ok() || h > 23 || mi > 59 || se > 60) return std::nullopt;
  return std::chrono::sys_days{ymd} + std::chrono::hours{h} + std::chrono::minutes{mi} +
         std::chrono::seconds{se} + std::chrono::milliseconds{ms};
}

// "host/log.cpp:42": the last directory element and the file name.
std::string CallerText(const char* file, int line) {
  std::string_view path = file ? file : "";
  const auto last = path.find_last_of("/\\");
  // For "/src/host/log.cpp" the last separator precedes "log.cpp" and the one before it precedes
  // "host", which leaves "host/log.cpp". A path with fewer than two separators is kept whole.
  if (last != std::string_view::npos && last > 0) {
    const auto prev = path.find_last_of("/\\", last - 1);
    if (prev != std::string_view::npos) path.remove_prefix(prev + 1);
  }
  std::string out(path);
  out += ':';
  out += std::to_string(line);
  return out;
}

std::string ErrnoText(int err) { return std::generic_category().message(err); }

// Formats {"level","time","caller", <payload>}: the payload already holds the encoded "msg" and "data".
class JsonLineFormatter final : public spdlog::formatter {
 public:
  // The payload must already be valid members ("msg":...,"data":...), since it is inserted without
  // escaping; Log::Write builds it that way. Any level other than err is written as "info". The
  // entry's own time is used, so both sinks print the same moment.
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    std::string line = R"({"level":")";
    line += msg.level == spdlog::level::err ? "error" : "info";
    line += R"(","time":")";
    line += EntryTime(msg.time);
    line += R"(","caller":)";
    AppendJsonString(line, CallerText(msg.source.filename, msg.source.line));
    line += ',';
    line.append(msg.payload.data(), msg.payload.size());
    line += "}\n";
    dest.append(line.data(), line.data() + line.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<JsonLineFormatter>(); }
};

// Standard output (or the stream the options name), one write per entry.
class EchoSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit EchoSink(std::FILE* out) : out_(out) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // A null stream switches the echo off. The stream is borrowed: it is flushed after each entry
    // but not closed here.
    if (!out_) return;
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    std::fwrite(buf.data(), 1, buf.size(), out_);
    std::fflush(out_);
  }
  void flush_() override {
    if (out_) std::fflush(out_);
  }

 private:
  std::FILE* out_;
};

// Compresses and prunes the backups of one live file on its own thread, so that a rotation of a large
// file never holds up the writers.
class BackupMill {
 public:
  BackupMill(std::filesystem::path dir, std::string stem, const LogOptions& options)
      : dir_(std::move(dir)), stem_(std::move(stem)), options_(options), thread_([this] { Run(); }) {}
  ~BackupMill() {
    {
      // The flag is set under the mutex so that the worker cannot miss it between testing its
      // condition and going to sleep. The join waits for a running or still pending pass, so
      // destruction can take as long as a compression.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  void Request() {
    {
      std::lock_guard lock(mutex_);
      pending_ = true;
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      cv_.wait(lock, [this] { return pending_ || stop_; });
      if (pending_) {
        // Cleared before the lock is released, so a request that arrives during the pass sets it
        // again and leads to another pass. Several requests made in that time merge into one,
        // which is enough because a pass scans the folder anew.
        pending_ = false;
        lock.unlock();
        // A fault here must not end the process; it goes to standard error, not through the log it tends.
        try {
          MillOnce();
        } catch (...) {
          std::fprintf(stderr, "log compression failed: %s\n", FaultText(std::current_exception()).c_str());
        }
        lock.lock();
        continue;
      }
      return;  // stop_ with nothing pending: the last request has been served
    }
  }

  struct Backup {
    Clock::time_point stamp;
    std::filesystem::path raw, gz;  // either may be empty
  };

  void MillOnce() {
    // The dash keeps the live file out: "2024-03-05.log" does not start with "2024-03-05-",
    // whereas "2024-03-05-2024-03-05T06-03-07.123.log" does. Backups with another stem are left
    // alone. A raw file and its .gz share the stamp text and so become one entry in the map.
    const std::string prefix = stem_ + "-";
    std::map<std::string, Backup> backups;  // by stamp text
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (!name.starts_with(prefix)) continue;
      std::string_view rest = std::string_view(name).substr(prefix.size());
      bool gz = false;
      if (rest.ends_with(".log.gz")) {
        gz = true;
        rest.remove_suffix(7);
      } else if (rest.ends_with(".log")) {
        rest.remove_suffix(4);
      } else {
        continue;
      }
      const auto stamp = ParseBackupStamp(rest);
      if (!stamp) continue;
      auto& b = backups[std::string(rest)];
      b.stamp = *stamp;
      (gz ? b.gz : b.raw) = it->path();
    }
    std::vector<Backup> list;
    for (auto& [_, b] : backups) list.push_back(std::move(b));
    std::sort(list.begin(), list.end(), [](const Backup& a, const Backup& b) { return a.stamp > b.stamp; });

    const auto cutoff = Clock::now() - options_.max_age;
    std::size_t kept = 0;
    for (auto& b : list) {
      // The list runs from newest to oldest, so the count limit drops the oldest. With max_backups
      // 2 and three backups inside max_age, the third is removed; 0 means no limit by count. Age
      // is taken from the stamp in the name, not from the file's modification time.
      const bool keep = b.stamp >= cutoff && (options_.max_backups == 0 || kept < options_.max_backups);
      if (!keep) {
        if (!b.raw.empty()) std::filesystem::remove(b.raw, ec);
        if (!b.gz.empty()) std::filesystem::remove(b.gz, ec);
        continue;
      }
      ++kept;
      // A raw file next to its .gz means an earlier compression did not finish: the .gz is redone.
      if (options_.compress && !b.raw.empty()) Compress(b.raw);
    }
  }

  void Compress(const std::filesystem::path& raw) {
    auto gz_path = raw;
    gz_path += ".gz";
    std::string error;
    {
      std::ifstream in(raw, std::ios::binary);
      std::ofstream out(gz_path, std::ios::binary | std::ios::trunc);
      if (!in || !out) {
        error = "cannot open";
      } else {
        z_stream zs{};
        // 15 is the largest window size, and adding 16 makes zlib write a gzip header and trailer
        // instead of its own.
        if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
          error = "deflateInit2 failed";
        } else {
          std::vector<char> inbuf(1 << 16), outbuf(1 << 16);
          int flush = Z_NO_FLUSH;
          while (error.empty() && flush != Z_FINISH) {
            in.read(inbuf.data(), static_cast<std::streamsize>(inbuf.size()));
            if (in.bad()) {
              error = "read failed";
              break;
            }
            // A short read sets eof and makes this the final chunk. A file of exactly 65536 bytes
            // needs a second read that returns 0 bytes, and deflate is then finished with empty
            // input. The inner loop repeats while the output buffer comes back full, since more
            // output may be waiting.
            flush = in.eof() ? Z_FINISH : Z_NO_FLUSH;
            zs.next_in = reinterpret_cast<Bytef*>(inbuf.data());
            zs.avail_in = static_cast<uInt>(in.gcount());
            do {
              zs.next_out = reinterpret_cast<Bytef*>(outbuf.data());
              zs.avail_out = static_cast<uInt>(outbuf.size());
              if (deflate(&zs, flush) == Z_STREAM_ERROR) {
                error = "deflate failed";
                break;
              }
              out.write(outbuf.data(), static_cast<std::streamsize>(outbuf.size() - zs.avail_out));
            } while (zs.avail_out == 0);
          }
          deflateEnd(&zs);
          out.flush();
          if (error.empty() && !out) error = "write failed";
        }
      }
    }
    std::error_code ec;
    if (!error.empty()) {
      // The raw backup is removed only after the .gz was written without an error. On failure the
      // partial .gz goes instead and the raw file stays, so a later pass can try again.
      std::filesystem::remove(gz_path, ec);
      if (options_.errors)
        std::fprintf(options_.errors, "%s write error: compress %s: %s\n", EntryTime(Clock::now()).c_str(),
                     raw.string().c_str(), error.c_str());
      return;
    }
    std::filesystem::remove(raw, ec);
  }

  const std::filesystem::path dir_;
  const std::string stem_;
  const LogOptions options_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: starts once everything above is ready
};

// The live file with size rotation. Writes and rotation run under the sink's lock, so lines never
// interleave and no write lands in a file that is being moved aside.
class RotatingFileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  RotatingFileSink(std::filesystem::path dir, std::string stem, const LogOptions& options)
      : dir_(std::move(dir)),
        stem_(std::move(stem)),
        path_(dir_ / (stem_ + ".log")),
        options_(options),
        mill_(dir_, stem_, options) {}
  ~RotatingFileSink() override {
    if (file_) std::fclose(file_);
  }

  const std::filesystem::path& Path() const { return path_; }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t buf;
    formatter_->format(msg, buf);
    const std::size_t len = buf.size();
    if (!file_ && !Open(len, msg.time)) return;
    // The limit is inclusive: with max_size 100, 80 + 20 bytes still fit, while 90 + 20 rotate
    // first. An empty file takes an entry of any length, because rotating would not make room for
    // one larger than the limit.
    if (size_ > 0 && size_ + len > options_.max_size && !Rotate(msg.time)) return;
    // Reset so that an older error is not reported as the cause; if the failing write sets none,
    // EIO stands in.
    errno = 0;
    const std::size_t written = std::fwrite(buf.data(), 1, len, file_);
    size_ += written;
    if (written != len) {
      Report(msg.time, "write " + path_.string() + ": " + ErrnoText(errno ? errno : EIO));
      std::fclose(file_);  // reopened by the next entry
      file_ = nullptr;
    }
  }
  void flush_() override {
    if (file_) std::fflush(file_);
  }

 private:
  bool Open(std::size_t len, Clock::time_point when) {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    const bool first = !opened_once_;
    opened_once_ = true;
    const auto existing = std::filesystem::file_size(path_, ec);
    // A file left by an earlier run is continued unless this entry would push it over the limit.
    // When the file does not exist, file_size sets ec and nothing is moved.
    if (!ec && existing > 0 && existing + len > options_.max_size) {
      if (!MoveAside(when)) return false;
    }
    errno = 0;
    file_ = std::fopen(path_.string().c_str(), "ab");
    if (!file_) {
      Report(when, "open " + path_.string() + ": " + ErrnoText(errno ? errno : EIO));
      return false;
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);  // one write per entry, nothing held back in the process
    size_ = std::filesystem::file_size(path_, ec);
    if (ec) size_ = 0;
    // The first successful open asks for a pass so that backups left by an earlier run are
    // compressed and pruned without waiting for a rotation.
    if (first) mill_.Request();
    return true;
  }

  bool Rotate(Clock::time_point when) {
    // The file is closed before it is renamed, and file_ is cleared so that no failing path leaves
    // a dangling handle. Open(0, ...) then creates the new file and takes its size from disk.
    std::fclose(file_);
    file_ = nullptr;
    if (!MoveAside(when)) {
      // Keep writing to the oversized file rather than losing entries.
      file_ = std::fopen(path_.string().c_str(), "ab");
      if (file_) std::setvbuf(file_, nullptr, _IONBF, 0);
      return file_ != nullptr;
    }
    return Open(0, when);
  }

  // Renames the live file to <stem>-<UTC stamp>.log. Two rotations within one millisecond would share a
  // name and the second rename would replace the first backup, so the stamp moves on to a free name.
  bool MoveAside(Clock::time_point when) {
    std::error_code ec;
    auto stamp_time = Clock::now();
    std::filesystem::path backup;
    for (int attempt = 0; attempt < 1000; ++attempt) {
      backup = dir_ / (stem_ + "-" + BackupStamp(stamp_time) + ".log");
      auto gz = backup;
      gz += ".gz";
      // The .gz name is tested too, because after compression the raw name is free again although
      // its stamp is taken. A taken stamp ending in .123 moves on to .124.
      if (!std::filesystem::exists(backup, ec) && !std::filesystem::exists(gz, ec)) break;
      stamp_time += std::chrono::milliseconds{1};
    }
    std::filesystem::rename(path_, backup, ec);
    if (ec) {
      Report(when, "rename " + path_.string() + ": " + ec.message());
      return false;
    }
    mill_.Request();
    return true;
  }

  void Report(Clock::time_point when, const std::string& error) {
    if (!options_.errors) return;
    std::fprintf(options_.errors, "%s write error: %s\n", EntryTime(when).c_str(), error.c_str());
    std::fflush(options_.errors);
  }

  const std::filesystem::path dir_;
  const std::string stem_;
  const std::filesystem::path path_;
  const LogOptions options_;
  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
  bool opened_once_ = false;
  // Declared last, so it is built after dir_ and stem_, which its constructor copies, and is
  // destroyed first: its thread has ended before the other members go.
  BackupMill mill_;
};

}  // namespace

struct Log::Impl {
  std::shared_ptr<RotatingFileSink> file;
  std::unique_ptr<spdlog::logger> logger;
};

Log::Log(LogOptions options) : impl_(std::make_unique<Impl>()) {
  std::error_code ec;
  // An absolute folder keeps the log in one place if the process later changes its working
  // directory, since the file is reopened by path at rotations and after write errors. The file's
  // date is fixed here and does not change at midnight.
  auto dir = std::filesystem::absolute(options.dir, ec);
  if (ec) dir = options.dir;
  impl_->file = std::make_shared<RotatingFileSink>(dir, LocalDate(Clock::now()), options);
  auto echo = std::make_shared<EchoSink>(options.echo);
  impl_->logger = std::make_unique<spdlog::logger>("grade", spdlog::sinks_init_list{echo, impl_->file});
  impl_->logger->set_formatter(std::make_unique<JsonLineFormatter>());
  impl_->logger->set_level(spdlog::level::info);
  // spdlog catches exceptions thrown while an entry is handled and passes their text here, so they
  // do not reach the code that logs.
  impl_->logger->set_error_handler([errors = options.errors](const std::string& text) {
    if (errors) std::fprintf(errors, "%s write error: %s\n", EntryTime(Clock::now()).c_str(), text.c_str());
  });
}

Log::~Log() = default;

const std::filesystem::path& Log::FilePath() const { return impl_->file->Path(); }

void Log::Write(Level level, const LogMessage& msg, const std::string& data) {
  std::string payload = R"("msg":)";
  AppendJsonString(payload, msg.text);
  payload += R"(,"data":)";
  AppendJsonString(payload, data);
  const spdlog::source_loc loc{msg.where.file_name(), static_cast<int>(msg.where.line()),
                               msg.where.function_name()};
  // The payload is passed as a string view, not as a format string, so braces in the JSON are not
  // read as placeholders.
  impl_->logger->log(Clock::now(), loc, level == Level::kError ? spdlog::level::err : spdlog::level::info,
                     spdlog::string_view_t(payload.data(), payload.size()));
}

Log& NewLog() {
  static Log* const instance = new Log();  // never destroyed: logging stays valid during static teardown
  return *instance;
}

namespace {

// "0# grade+0x1a2b3c" per frame. Resolving names would load the program's debug information (tens of MiB,
// kept for the life of the process) at the first fault.
std::string StackAddresses() {
  std::string out;
  std::size_t n = 0;
  for (const auto& frame : boost::stacktrace::stacktrace()) {
    const void* address = frame.address();
    char line[64];
    Dl_info info{};
    const char* module = "?";
    std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(address);
    // Subtracting the module's load address makes the offset independent of where it was loaded:
    // 0x5555556a2b3c with base 0x555555500000 gives 0x1a2b3c. If dladdr finds no module, "?" and
    // the absolute address are printed. The module name is appended outside the small buffer, as
    // its length is not bounded.
    if (dladdr(address, &info) != 0 && info.dli_fname) {
      module = info.dli_fname;
      if (const char* slash = std::strrchr(module, '/')) module = slash + 1;
      offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    std::snprintf(line, sizeof line, "%zu# ", n++);
    out += line;
    out += module;
    std::snprintf(line, sizeof line, "+0x%zx\n", static_cast<std::size_t>(offset));
    out += line;
  }
  return out;
}

}  // namespace

// Rethrowing is the way to reach the object behind an exception_ptr. A null pointer, or an
// exception not derived from std::exception, gives the fixed text.
std::string FaultText(std::exception_ptr fault) {
  try {
    if (fault) std::rethrow_exception(fault);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown fault";
}

void Recover(std::exception_ptr fault, std::source_location where) {
  if (!fault) return;
  try {
    const std::string text = FaultText(fault);
    try {
      // Rethrown a second time only to tell the type: an InputFault is logged with its own text as
      // data, while other faults fall through to the entry with stack addresses. Those addresses
      // are taken here, so they show the way to this call and not the point of the throw.
      std::rethrow_exception(fault);
    } catch (const InputFault&) {
      NewLog().Error(LogMessage(text, where), text);
      return;
    } catch (...) {
    }
    NewLog().Error(LogMessage(text, where), StackAddresses());
  } catch (...) {
    // The recovery action never fails; a fault while logging is dropped.
  }
}

std::string LogValueText(std::nullptr_t) { return "<nil>"; }
std::string LogValueText(std::string_view v) { return std::string(v); }
// Without this overload a string literal would choose the bool version, as pointer to bool is a
// standard conversion and ranks above building a string. The null test is needed because
// std::string must not be built from a null pointer.
std::string LogValueText(const char* v) { return v ? std::string(v) : "<nil>"; }
std::string LogValueText(const std::string& v) { return v; }
std::string LogValueText(bool v) { return v ? "true" : "false"; }
std::string LogValueText(long long v) { return std::to_string(v); }
std::string LogValueText(unsigned long long v) { return std::to_string(v); }

// Shortest round-trip digits, in exponent form below 1e-4 and from 1e6 on (1e+06, 1.5e-05).
std::string LogValueText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  std::array<char, 64> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
  const std::string_view sci(buf.data(), end - buf.data());
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so a '+' after the 'e' is stepped over.
  if (auto e = sci.find('e'); e != std::string_view::npos)
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
  // The exponent of the shortest scientific form picks the style: 123456 has exponent 5 and prints
  // as "123456", 1000000 has 6 and prints as "1e+06", and 0.0001 has -4 and stays "0.0001".
  if (v != 0 && (exp < -4 || exp >= 6)) return std::string(sci);
  std::array<char, 400> fixed{};
  auto [fend, fec] = std::to_chars(fixed.data(), fixed.data() + fixed.size(), v, std::chars_format::fixed);
  return std::string(fixed.data(), fend - fixed.data());
}

std::string LogValueText(const boost::system::error_code& v) { return v ? v.message() : "<nil>"; }

}  // namespace grade
