// Static-path resolution: request paths (still percent-encoded, as routes hand them over) and the
// conditional and range headers, against a root folder with a link and a file beside it outside. Whatever
// the path, nothing outside the root is ever answered, not even its name.
#include <boost/beast/http/message_generator.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "http/static_files.hpp"

namespace {

namespace fs = std::filesystem;
using grade::http::Request;
namespace bhttp = grade::http::bhttp;

constexpr std::string_view kSecretName = "secret.txt";
constexpr std::string_view kSecret = "SECRET-OUTSIDE";

fs::path g_root;

void Write(const fs::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

// <tmp>/grade-fuzz-<pid>/{secret.txt, root/{index.html, sub/{a.txt, 名字.txt, esc.txt -> ../../secret.txt},
// up -> .., empty/}}
void MakeTree() {
  auto top = fs::temp_directory_path() / ("grade-fuzz-static-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(top, ec);
  g_root = top / "root";
  fs::create_directories(g_root / "sub");
  fs::create_directories(g_root / "empty");
  Write(top / kSecretName, kSecret);
  Write(g_root / "index.html", "<p>index</p>");
  Write(g_root / "sub" / "a.txt", "inside a");
  Write(g_root / "sub" / fs::path(u8"名字.txt"), "named");
  fs::create_symlink("../../secret.txt", g_root / "sub" / "esc.txt", ec);
  fs::create_directory_symlink("..", g_root / "up", ec);
}

std::string WireOf(bhttp::message_generator&& gen) {
  std::string wire;
  boost::beast::error_code ec;
  for (int round = 0; round < 100000 && !gen.is_done(); ++round) {
    auto buffers = gen.prepare(ec);
    if (ec) break;
    std::size_t n = 0;
    for (const auto& b : buffers) {
      wire.append(static_cast<const char*>(b.data()), b.size());
      n += b.size();
    }
    gen.consume(n);
  }
  return wire;
}

std::string_view Line(std::string_view& rest) {
  const auto eol = rest.find('\n');
  auto line = rest.substr(0, eol);
  rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeTree();
  return 0;
}

// Input: one byte of flags (1: list folders, 2: HEAD, 4: no trailing slash), then lines: the path, Range, If-None-Match,
// If-Modified-Since, If-Range.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto rel_path = Line(rest);
  // The request path decides whether a folder is listed or redirected to its slash form.
  Request req{flags & 2 ? bhttp::verb::head : bhttp::verb::get, flags & 4 ? "/static" : "/static/", 11};
  const bhttp::field headers[] = {bhttp::field::range, bhttp::field::if_none_match, bhttp::field::if_modified_since,
                                  bhttp::field::if_range};
  for (auto field : headers) {
    if (rest.empty()) break;
    auto value = Line(rest);
    if (value.find_first_of("\r\0", 0, 2) == std::string_view::npos) req.set(field, value);
  }
  grade::http::StaticOptions options;
  options.list_directories = flags & 1;
  auto result = grade::http::ServeFile(req, g_root, rel_path, options);
  auto wire = std::visit([](auto&& res) { return WireOf(bhttp::message_generator(std::move(res))); }, std::move(result));
  if (wire.find(kSecret) != std::string::npos || wire.find(kSecretName) != std::string::npos) std::abort();
  return 0;
}
