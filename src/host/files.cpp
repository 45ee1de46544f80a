/*
 * File helpers: existence checks, a copy that refuses an existing target, narrowing of
 * permissions, and uploads stored under generated names. Failures of C streams are taken from
 * errno, which is cleared before opening, writing and closing so that an old value is not
 * reported. Copy and upload both check the final close, because buffered bytes may fail to reach
 * the disk only then.
 */
#include "host/files.hpp"

#include <openssl/evp.h>
#include <spdlog/details/os.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>

#include <sys/stat.h>

#include "host/settings.hpp"

namespace grade {
namespace fs = std::filesystem;

namespace {

// The fallback covers a failed call that left errno at zero: a zero code would read as success.
boost::system::error_code ErrnoCode(int fallback = EIO) {
  return {errno ? errno : fallback, boost::system::generic_category()};
}

boost::system::error_code ToBoost(const std::error_code& ec) {
  return {ec.value(), boost::system::generic_category()};
}

// Closes a C stream on every exit path.
struct FileCloser {
  // unique_ptr does not call its deleter for a null pointer, so a failed open never reaches
  // fclose.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

FilePtr OpenFile(const fs::path& path, const char* mode) {
  errno = 0;
  return FilePtr(std::fopen(path.string().c_str(), mode));
}

// The standard logger's prefix: "2024/03/05 14:03:07 ".
std::string StdLogPrefix() {
  const std::tm tm = spdlog::details::os::localtime(std::time(nullptr));
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
  return buf;
}

// The generator is shared between threads, hence the lock. Sixteen hex digits and the terminator
// fill the 17 bytes exactly.
std::string RandomHex() {
  static std::mutex mutex;
  static std::mt19937_64 gen{std::random_device{}()};
  std::lock_guard lock(mutex);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(gen()));
  return buf;
}

}  // namespace

// A path whose status cannot be read counts as absent, like a missing one.
bool IsExist(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  return !ec && fs::exists(st);
}

bool IsDir(const fs::path& path) {
  std::error_code ec;
  const auto st = fs::status(path, ec);
  if (ec || !fs::exists(st)) {
    // A missing path may show only in the status, with no error code set; one is filled in so that
    // the message below names a reason.
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    std::fprintf(stderr, "%sstat %s: %s\n", StdLogPrefix().c_str(), path.string().c_str(), ec.message().c_str());
    return false;
  }
  return fs::is_directory(st);
}

boost::system::result<std::uint64_t> CopyFile(const fs::path& dst, const fs::path& src) {
  auto in = OpenFile(src, "rb");
  if (!in) {
    auto ec = ErrnoCode(ENOENT);
    std::printf("open file err = open %s: %s\n", src.string().c_str(), ec.message().c_str());
    std::fflush(stdout);
    return ec;
  }
  std::error_code fec;
  if (fs::exists(dst, fec)) {
    boost::system::error_code ec{EEXIST, boost::system::generic_category()};
    std::printf("open file err = open %s: %s\n", dst.string().c_str(), ec.message().c_str());
    std::fflush(stdout);
    return ec;
  }
  // The bytes go to a temporary name in the same directory first, so a copy cut short never
  // appears under dst, and the hard link stays within one file system.
  auto tmp = dst;
  tmp += ".part-" + RandomHex();
  auto out = OpenFile(tmp, "wb");
  if (!out) {
    auto ec = ErrnoCode();
    std::printf("open file err = open %s: %s\n", dst.string().c_str(), ec.message().c_str());
    std::fflush(stdout);
    return ec;
  }
  std::uint64_t copied = 0;
  boost::system::error_code ec;
  std::array<char, 1 << 16> buf;
  for (;;) {
    const std::size_t n = std::fread(buf.data(), 1, buf.size(), in.get());
    if (n > 0) {
      errno = 0;
      if (std::fwrite(buf.data(), 1, n, out.get()) != n) {
        ec = ErrnoCode();
        break;
      }
      copied += n;
    }
    // A short read is either the end or an error, and ferror tells which. A file of exactly 65536
    // bytes takes a second, empty read to end the loop.
    if (n < buf.size()) {
      if (std::ferror(in.get())) ec = ErrnoCode();
      break;
    }
  }
  errno = 0;
  // Closed by hand because the deleter would discard the result; an earlier error is kept over one
  // from closing.
  if (std::fclose(out.release()) != 0 && !ec) ec = ErrnoCode();
  if (!ec) {
    // Done before the name dst exists, so that the file is not first seen there with wider
    // permissions.
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, fec);
    // A hard link fails when dst appeared meanwhile, so nothing is ever replaced.
    fs::create_hard_link(tmp, dst, fec);
    if (fec && fec != std::errc::file_exists && !fs::exists(dst)) {
      fec.clear();
      fs::rename(tmp, dst, fec);  // a file system without hard links
    }
    if (fec) ec = ToBoost(fec);
  }
  // After a hard link this drops only the extra name, and the data stays under dst. After a rename
  // there is nothing left to remove.
  fs::remove(tmp, fec);
  if (ec) return ec;
  return copied;
}

// Permissions are only taken away: 0777 becomes 0750, while 0700 stays as it is.
void MakePrivateDirectory(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  if (fs::is_directory(dir, ignored))
    fs::permissions(dir, fs::perms::group_write | fs::perms::others_all, fs::perm_options::remove, ignored);
}

void MakeOwnerOnly(const fs::path& file) {
  std::error_code ignored;
  if (fs::exists(file, ignored))
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ignored);
}

// Holds for the whole process: a file requested with 0666 is created with 0640.
void KeepNewFilesPrivate() { ::umask(027); }

std::string Md5(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest, &len, EVP_md5(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned int i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xf];
  }
  return out;
}

std::string UploadExtension(std::string_view client_name) {
  constexpr std::size_t kMaxExtension = 16;
  // Folders are cut off first, with either separator, so the dot in "a.b/c" does not start an
  // extension.
  const auto slash = client_name.find_last_of("/\\");
  const auto base = slash == std::string_view::npos ? client_name : client_name.substr(slash + 1);
  const auto dot = base.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto ext = base.substr(dot + 1);
  // An unsuitable extension is dropped whole, not shortened: "Photo.JPG" gives ".jpg", while
  // "x.p-g" and "x." give nothing.
  if (ext.empty() || ext.size() > kMaxExtension) return {};
  std::string out = ".";
  for (char c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return {};
    out += c;
  }
  return out;
}

boost::system::result<UploadResult> UploadFile(std::string_view client_name, std::string_view bytes) {
  return UploadFile(UploadDir(), client_name, bytes);
}

boost::system::result<UploadResult> UploadFile(const fs::path& dir, std::string_view client_name,
                                               std::string_view bytes) {
  // The time has nanoseconds; the counter separates uploads of one name within one clock tick.
  static std::atomic<std::uint64_t> counter{0};
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const std::string stamp = std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()) +
                            "." + std::to_string(counter.fetch_add(1));
  // The client's name enters the stored name only through the hash and the filtered extension, so
  // its separators cannot change the directory.
  const std::string stored = Md5(std::string(client_name) + stamp) + UploadExtension(client_name);

  if (!IsDir(dir)) {
    std::error_code ignored;
    MakePrivateDirectory(dir);
  }
  const fs::path target = dir / stored;
  auto out = OpenFile(target, "wb");
  if (!out) return ErrnoCode();
  boost::system::error_code ec;
  errno = 0;
  // An empty upload skips the write and still leaves an empty file.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.get()) != bytes.size()) ec = ErrnoCode();
  errno = 0;
  if (std::fclose(out.release()) != 0 && !ec) ec = ErrnoCode();
  if (ec) {
    std::error_code ignored;
    fs::remove(target, ignored);
    return ec;
  }
  return UploadResult{std::string(client_name), "upload/" + stored, ""};
}

}  // namespace grade
