#include "http/download.hpp"

#include <chrono>
#include <cstdint>

#include "http/context.hpp"

namespace grade::http {

namespace {

// Content-derived, so that a resumed download (If-Range) only continues the same workbook.
std::string ContentTag(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 1099511628211ull;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string tag = "\"";
  for (int shift = 60; shift >= 0; shift -= 4) tag.push_back(kDigits[(hash >> shift) & 15]);
  return tag + "-" + std::to_string(bytes.size()) + "\"";
}

// The name goes into a quoted header parameter: a quote, backslash or line break from a tag must not end
// it or start another header.
std::string QuotedSafe(std::string_view name) {
  std::string out;
  for (char c : name) {
    auto byte = static_cast<unsigned char>(c);
    out.push_back(c == '"' || c == '\\' || byte < 0x20 || byte == 0x7f ? '_' : c);
  }
  return out;
}

}  // namespace

namespace {

StaticResult Download(const Request& req, std::string bytes, std::string_view file_name,
                      std::string_view content_type) {
  EntityInfo entity;
  entity.modified = std::chrono::system_clock::now();
  entity.etag = ContentTag(bytes);
  entity.content_type = std::string(content_type);
  auto result = ServeBytes(req, std::move(bytes), entity);
  auto disposition = "attachment; filename=\"" + QuotedSafe(file_name) + "\"";
  std::visit([&](auto& res) { res.set(bhttp::field::content_disposition, disposition); }, result);
  return result;
}

}  // namespace

StaticResult XlsDownload(const Request& req, std::string bytes, std::string_view tag) {
  return Download(req, std::move(bytes), std::string(tag) + ".xlsx", kXlsxContentType);
}

void ResponseFile(Context& ctx, std::string bytes, std::string_view file_name, std::string_view content_type) {
  ReplyResult(ctx, Download(ctx.Req(), std::move(bytes), file_name, content_type));
}

void ResponseXls(Context& ctx, std::string bytes, std::string_view tag) {
  ReplyResult(ctx, XlsDownload(ctx.Req(), std::move(bytes), tag));
}

}  // namespace grade::http
