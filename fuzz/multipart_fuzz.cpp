// Form bodies: the multipart reader under a fixed boundary and under one taken from the input, and the
// URL-encoded reader. A malformed body gives no fields; nothing read may lie outside the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/form.hpp"

namespace {

using grade::http::Request;
namespace bhttp = grade::http::bhttp;

void Parse(std::string_view content_type, std::string_view body) {
  Request req{bhttp::verb::post, "/upload", 11};
  req.set(bhttp::field::content_type, content_type);
  req.body() = std::string(body);
  req.prepare_payload();
  auto form = grade::http::ParseForm(req);
  std::size_t bytes = 0;
  for (const auto& [name, value] : form.fields) bytes += name.size() + value.size();
  for (const auto& file : form.files) bytes += file.field.size() + file.filename.size() + file.data.size();
  if (bytes > body.size()) std::abort();  // every byte read comes from the body
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Parse("multipart/form-data; boundary=----fuzzBoundary", input);
  // The first line is the content type's boundary (quoted or not), the rest the body.
  const auto eol = input.find('\n');
  if (eol != std::string_view::npos && eol < 256) {
    Parse("multipart/form-data; boundary=" + std::string(input.substr(0, eol)), input.substr(eol + 1));
    Parse("Multipart/Form-Data; boundary=\"" + std::string(input.substr(0, eol)) + "\"; charset=utf-8",
          input.substr(eol + 1));
  }
  Parse("application/x-www-form-urlencoded", input);
  (void)grade::http::ParseUrlEncoded(input);
  return 0;
}
