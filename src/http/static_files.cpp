/*
 * Answers GET and HEAD requests for files below a root folder and for bytes already in memory.
 * ServeFile resolves the request path with Locate, then picks a file reply, a listing, a redirect
 * or a 404. File and in-memory replies both go through PlanContent, which settles status, headers
 * and byte span from the entity's metadata before a body is attached. Nothing is shared between
 * requests: each reply is built as a StaticResult value, and ReplyResult hands it to the context
 * at the end.
 */
#include "http/static_files.hpp"

#include <boost/beast/core/string.hpp>
#include <boost/beast/http/message_generator.hpp>

#include <charconv>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

#include "http/context.hpp"
#include "http/trim.hpp"

namespace grade::http {

namespace beast = boost::beast;
namespace fs = std::filesystem;
using std::chrono::system_clock;

namespace {

constexpr std::string_view kNotFound = "404 page not found";

// Keeps empty parts, so "a,,b" gives three and an empty string gives one; callers can rely on at
// least one element. The parts are views into s and must not outlive it.
std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string Hex(std::uint64_t v) {
  // Sixteen hex digits hold the largest 64-bit value. to_chars writes no terminator, so the string
  // is built from the end pointer.
  char buf[17];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, 16);
  return std::string(buf, end);
}

// ---- entity tags ---------------------------------------------------------------------------------------

bool IsWeak(std::string_view tag) { return tag.starts_with("W/"); }
std::string_view Opaque(std::string_view tag) { return IsWeak(tag) ? tag.substr(2) : tag; }

// Whether a list header (If-Match, If-None-Match) names the entity's tag. "*" matches any entity.
bool TagListMatches(std::string_view list, std::string_view etag, bool strong) {
  for (auto item : Split(list, ',')) {
    item = Trim(item);
    // Tested before the empty-tag check, so "*" matches even an entity that has no tag.
    if (item == "*") return true;
    if (etag.empty() || item.empty()) continue;
    // The strong comparison, used for If-Match, rejects a weak tag on either side. The weak one,
    // used for If-None-Match, ignores the prefix: W/"a" then matches "a".
    if (strong && (IsWeak(item) || IsWeak(etag))) continue;
    if (Opaque(item) == Opaque(etag)) return true;
  }
  return false;
}

// ---- ranges -------------------------------------------------------------------------------------------

struct ByteRange {
  enum Kind { kNone, kSingle, kUnsatisfiable } kind = kNone;
  std::uint64_t offset = 0, length = 0;
};

// Accepts a run of decimal digits and nothing else. The end check refuses "12x", and a value too
// large for 64 bits fails in from_chars, so ParseRange treats it as malformed instead of working
// with a wrapped number.
std::optional<std::uint64_t> ParseCount(std::string_view digits) {
  std::uint64_t v = 0;
  if (digits.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// A malformed header and a request for several parts are both answered with the whole entity.
ByteRange ParseRange(std::string_view header, std::uint64_t size) {
  header = Trim(header);
  // The unit name is compared without regard to case. An empty result has kind kNone, which
  // PlanContent turns into a plain 200 with the whole entity.
  if (header.size() < 6 || !beast::iequals(header.substr(0, 6), "bytes=")) return {};
  auto ranges = Split(header.substr(6), ',');
  if (ranges.size() != 1) return {};
  auto range = Trim(ranges[0]);
  auto dash = range.find('-');
  if (dash == std::string_view::npos) return {};
  auto first_text = Trim(range.substr(0, dash)), last_text = Trim(range.substr(dash + 1));
  if (first_text.empty()) {  // suffix: the last N bytes
    auto suffix = ParseCount(last_text);
    if (!suffix) return {};
    // A suffix of zero bytes, or any suffix of an empty entity, selects nothing that could be
    // sent.
    if (*suffix == 0 || size == 0) return {ByteRange::kUnsatisfiable};
    // A suffix longer than the entity means all of it: "-500" of 200 bytes gives offset 0 and
    // length 200. The clamp also keeps size - length from wrapping.
    auto length = std::min(*suffix, size);
    return {ByteRange::kSingle, size - length, length};
  }
  auto first = ParseCount(first_text);
  if (!first) return {};
  // Last byte position, inclusive. The zero case avoids wrapping; an empty entity is then refused
  // by the first >= size check below.
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!last_text.empty()) {
    auto given = ParseCount(last_text);
    // A reversed range such as "5-2" counts as malformed, so it gets the whole entity and not a
    // 416.
    if (!given || *given < *first) return {};
    last = std::min(*given, last);
  }
  // Must come before the subtraction below. For "5-9" of 3 bytes, last has been clamped to 2, and
  // last - first would wrap.
  if (*first >= size) return {ByteRange::kUnsatisfiable};
  // Both ends are inclusive, hence the + 1: "900-" of 1000 bytes gives last 999 and length 100.
  return {ByteRange::kSingle, *first, last - *first + 1};
}

// If-Range: the range holds only while the entity is the one the client has part of.
bool IfRangeHolds(const Request& req, const EntityInfo& entity, system_clock::time_point modified) {
  auto it = req.find(bhttp::field::if_range);
  if (it == req.end()) return true;
  auto value = Trim(it->value());
  // A leading quote or W/ marks an entity tag; anything else is read as a date. Weak tags never
  // hold here, since joining byte ranges needs identical bytes.
  if (value.starts_with('"') || IsWeak(value))
    return !IsWeak(value) && !entity.etag.empty() && !IsWeak(entity.etag) && value == entity.etag;
  auto date = ParseHttpDate(value);
  return date && *date == modified;
}

// ---- replies ------------------------------------------------------------------------------------------

// A text reply; HEAD gets the same headers without the body.
StaticResult TextResult(const Request& req, bhttp::status status, std::string text, std::string_view content_type) {
  if (req.method() == bhttp::verb::head) {
    bhttp::response<bhttp::empty_body> res{status, req.version()};
    res.set(bhttp::field::content_type, content_type);
    // Set by hand because the body type is empty: the header has to state the length that a GET
    // would send.
    res.content_length(text.size());
    return res;
  }
  bhttp::response<bhttp::string_body> res{status, req.version()};
  res.set(bhttp::field::content_type, content_type);
  res.body() = std::move(text);
  res.prepare_payload();
  return res;
}

StaticResult NotFound(const Request& req) {
  return TextResult(req, bhttp::status::not_found, std::string(kNotFound), "text/plain; charset=utf-8");
}

// A plan that sends nothing: the headers it holds, Content-Length included, are the whole reply.
StaticResult HeadersOnly(ContentPlan&& plan) {
  // prepare_payload is deliberately not called: it would recompute the length from the empty body
  // and lose the Content-Length that a HEAD reply must show.
  return bhttp::response<bhttp::empty_body>{std::move(plan.header)};
}

// ---- paths --------------------------------------------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decoded path segment, or nothing when it could name something other than an entry of its folder:
// dot segments, separators (raw or encoded), NUL and other controls, and ':' (drive and stream names).
std::optional<std::string> DecodeSegment(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%') {
      // Both digits have to be present: "%4" at the end of a segment is refused.
      if (i + 2 >= raw.size()) return std::nullopt;
      int hi = HexDigit(raw[i + 1]), lo = HexDigit(raw[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    auto byte = static_cast<unsigned char>(c);
    // Runs on the decoded character, so "%2F" is caught just like a raw slash. Decoding happens
    // once: "%252F" becomes the literal name "%2F".
    if (c == '/' || c == '\\' || c == ':' || byte < 0x20 || byte == 0x7f) return std::nullopt;
    out.push_back(c);
  }
  // An empty segment is refused too, so "a//b" and a rel_path with a leading slash are not found.
  if (out.empty() || out == "." || out == "..") return std::nullopt;
  return out;
}

// Going through char8_t makes the path library read the bytes as UTF-8 whatever the platform's
// narrow encoding is. ToUtf8 is the reverse.
fs::path FromUtf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string ToUtf8(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

struct Located {
  fs::path path;
  bool is_dir = false;
};

// Walks rel_path below root one entry at a time, refusing symbolic links, so that nothing outside root is
// reached. (A link swapped in between this walk and the open is out of reach for request input.)
std::optional<Located> Locate(const fs::path& root, std::string_view rel_path) {
  std::error_code ec;
  // status follows links, so root itself may be a symbolic link; only the entries below it are
  // held to the stricter symlink_status check.
  Located at{root, fs::is_directory(fs::status(root, ec))};
  if (ec || !at.is_dir) return std::nullopt;
  // A trailing slash asks for a folder: a file asked for that way is not found.
  const bool trailing_slash = rel_path.empty() || rel_path.ends_with('/');
  if (rel_path.empty()) return at;
  // Splitting comes before decoding, so an encoded slash cannot create an extra level;
  // DecodeSegment then refuses it.
  auto raw_segments = Split(rel_path, '/');
  // "a/b/" splits into "a", "b" and an empty part. The last one only stands for the slash and
  // would fail DecodeSegment.
  if (trailing_slash) raw_segments.pop_back();
  for (auto raw : raw_segments) {
    if (!at.is_dir) return std::nullopt;
    auto segment = DecodeSegment(raw);
    if (!segment) return std::nullopt;
    // Appending an absolute path would replace the whole left side. DecodeSegment has ruled that
    // out by refusing separators and colons.
    at.path /= FromUtf8(*segment);
    auto st = fs::symlink_status(at.path, ec);
    if (ec || !fs::exists(st) || fs::is_symlink(st)) return std::nullopt;
    // Devices, sockets and pipes are treated as missing; opening a pipe could block.
    if (!fs::is_directory(st) && !fs::is_regular_file(st)) return std::nullopt;
    at.is_dir = fs::is_directory(st);
  }
  if (trailing_slash && !at.is_dir) return std::nullopt;
  return at;
}

// Covers both quote characters as well, so the result fits inside attribute values and not just
// element text.
std::string HtmlEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Works byte by byte on UTF-8, so a two-byte "é" becomes "%C3%A9". DecodeSegment undoes this when
// the link is followed.
std::string PercentEncode(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 15]);
    }
  }
  return out;
}

// The path as the client sent it, still percent-encoded and without the query. The view points
// into the request.
std::string_view TargetPath(const Request& req) {
  auto target = req.target();
  return target.substr(0, target.find('?'));
}

StaticResult Listing(const Request& req, const fs::path& dir) {
  struct Entry {
    std::string name;
    bool is_dir;
  };
  std::vector<Entry> entries;
  std::error_code ec;
  // A failed increment turns the iterator into the end iterator and sets ec, so the error has to
  // be checked again after the loop. A folder that cannot be read to the end answers 404 and not a
  // partial list.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto st = it->symlink_status(ec);
    if (ec) break;
    // symlink_status does not follow links, so they are left out here, in step with Locate, which
    // would refuse them.
    if (fs::is_directory(st) || fs::is_regular_file(st))
      entries.push_back({ToUtf8(it->path().filename()), fs::is_directory(st)});
  }
  if (ec) return NotFound(req);
  // Directory iteration has no defined order. Names are compared by byte, so capitals come before
  // small ASCII letters.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  auto title = HtmlEscape(TargetPath(req));
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title></head>\n<body>\n<h1>" + title + "</h1>\n<ul>\n";
  for (const auto& entry : entries) {
    // The slash in a folder's link saves the round trip through RedirectToSlash.
    auto suffix = entry.is_dir ? "/" : "";
    html += "<li><a href=\"" + PercentEncode(entry.name) + suffix + "\">" + HtmlEscape(entry.name) + suffix +
            "</a></li>\n";
  }
  html += "</ul>\n</body></html>\n";
  return TextResult(req, bhttp::status::ok, std::move(html), "text/html; charset=utf-8");
}

// A directory asked for without its trailing slash: its listing's relative links need the slash.
StaticResult RedirectToSlash(const Request& req) {
  auto target = req.target();
  auto query_at = target.find('?');
  std::string location = std::string(target.substr(0, query_at)) + "/";
  // The query goes back behind the new slash: "/upload?x=1" becomes "/upload/?x=1".
  if (query_at != std::string_view::npos) location += target.substr(query_at);
  bhttp::response<bhttp::empty_body> res{bhttp::status::moved_permanently, req.version()};
  res.set(bhttp::field::location, location);
  res.content_length(0);
  return res;
}

// A sandbox directive without allowances disables scripts and gives the page an opaque origin.
// Images from the same origin and inline styles stay permitted.
constexpr std::string_view kUntrustedPolicy = "default-src 'none'; img-src 'self'; style-src 'unsafe-inline'; sandbox";

// Adds the headers that keep an untrusted answer inert, whatever it holds.
StaticResult Inert(StaticResult&& result) {
  std::visit(
      [](auto& res) {
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Content-Security-Policy", kUntrustedPolicy);
      },
      result);
  return std::move(result);
}

StaticResult FileResult(const Request& req, const fs::path& path, bool untrusted) {
  FileSpanBody::value_type body;
  beast::error_code ec;
  body.file.open(ToUtf8(path).c_str(), beast::file_mode::scan, ec);
  // Size and head are read from this open handle, and the same handle moves into the body, so a
  // file replaced under the same name later does not change which file is streamed.
  if (ec) return NotFound(req);
  auto size = body.file.size(ec);
  std::error_code fec;
  auto written = fs::last_write_time(path, fec);
  if (ec || fec) return NotFound(req);

  EntityInfo entity;
  entity.size = size;
  entity.modified = std::chrono::time_point_cast<system_clock::duration>(std::chrono::file_clock::to_sys(written));
  auto stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(entity.modified.time_since_epoch()).count();
  // Built from the size and the write time at full clock resolution, so edits within one second
  // can still differ where Last-Modified cannot. A size of 1024 starts the tag with "400-". It has
  // no W/ prefix, so If-Match and If-Range can match it.
  entity.etag = "\"" + Hex(size) + "-" + Hex(static_cast<std::uint64_t>(stamp)) + "\"";
  entity.content_type = ContentTypeFor(path);
  bool attachment = false;
  if (untrusted) {
    char head[16];
    // Moves the file position, which does no harm because the body writer seeks to its offset
    // before sending. The buffer must stay at least as long as the longest prefix ImageTypeOf
    // checks, which is 14 bytes.
    const auto got = body.file.read(head, std::min<std::uint64_t>(size, sizeof head), ec);
    if (ec) return NotFound(req);
    // Replaces the type taken from the extension: with untrusted set, the name no longer has a
    // say.
    entity.content_type = ImageTypeOf(std::string_view(head, got));
    if (entity.content_type.empty()) {
      entity.content_type = "application/octet-stream";
      attachment = true;
    }
  }

  auto plan = PlanContent(req, entity);
  if (attachment) plan.header.set(bhttp::field::content_disposition, "attachment");
  if (!plan.send_body) return HeadersOnly(std::move(plan));
  body.offset = plan.offset;
  body.length = plan.length;
  return bhttp::response<FileSpanBody>{std::move(plan.header), std::move(body)};
}

}  // namespace

ContentPlan PlanContent(const Request& req, const EntityInfo& entity) {
  ContentPlan plan;
  auto& h = plan.header;
  h.version(req.version());
  // HTTP dates have whole seconds. Without the floor, a file written at 12:00:00.7 would look
  // newer than its own Last-Modified of 12:00:00, and If-Modified-Since would not give a 304.
  auto modified = std::chrono::floor<std::chrono::seconds>(entity.modified);
  h.set(bhttp::field::last_modified, HttpDate(modified));
  if (!entity.etag.empty()) h.set(bhttp::field::etag, entity.etag);

  auto header = [&](bhttp::field f) -> std::optional<std::string_view> {
    auto it = req.find(f);
    if (it == req.end()) return std::nullopt;
    return it->value();
  };
  // Leaves send_body at its default of false. A 304 gets no Content-Length, because a zero there
  // would describe the stored entity as empty. The plan is moved out, so callers must return at
  // once.
  auto empty_reply = [&](bhttp::status status) {
    h.result(status);
    if (status != bhttp::status::not_modified) h.set(bhttp::field::content_length, "0");
    return std::move(plan);
  };

  // Preconditions first, then the cache validators: an entity tag list outranks its date counterpart.
  if (auto list = header(bhttp::field::if_match)) {
    if (!TagListMatches(*list, entity.etag, true)) return empty_reply(bhttp::status::precondition_failed);
  } else if (auto text = header(bhttp::field::if_unmodified_since)) {
    auto date = ParseHttpDate(*text);
    // An unreadable date counts as an absent header, here and for If-Modified-Since.
    if (date && modified > *date) return empty_reply(bhttp::status::precondition_failed);
  }
  if (auto list = header(bhttp::field::if_none_match)) {
    if (TagListMatches(*list, entity.etag, false)) return empty_reply(bhttp::status::not_modified);
  } else if (auto text = header(bhttp::field::if_modified_since)) {
    auto date = ParseHttpDate(*text);
    if (date && modified <= *date) return empty_reply(bhttp::status::not_modified);
  }

  // Set only now, so 304 and 412 replies go out without the content headers.
  h.set(bhttp::field::accept_ranges, "bytes");
  h.set(bhttp::field::content_type, entity.content_type);
  h.set("X-Content-Type-Options", "nosniff");
  ByteRange range;
  if (auto text = header(bhttp::field::range); text && IfRangeHolds(req, entity, modified))
    range = ParseRange(*text, entity.size);
  switch (range.kind) {
    case ByteRange::kUnsatisfiable:
      h.set(bhttp::field::content_range, "bytes */" + std::to_string(entity.size));
      return empty_reply(bhttp::status::range_not_satisfiable);
    case ByteRange::kSingle:
      h.result(bhttp::status::partial_content);
      // The end position is inclusive: offset 900 and length 100 of 1000 give "bytes
      // 900-999/1000". ParseRange yields a length of at least 1 here, so the subtraction cannot
      // wrap.
      h.set(bhttp::field::content_range, "bytes " + std::to_string(range.offset) + "-" +
                                             std::to_string(range.offset + range.length - 1) + "/" +
                                             std::to_string(entity.size));
      plan.offset = range.offset;
      plan.length = range.length;
      break;
    case ByteRange::kNone:
      h.result(bhttp::status::ok);
      plan.length = entity.size;
      break;
  }
  h.set(bhttp::field::content_length, std::to_string(plan.length));
  // HEAD gets the same status and headers as GET, including 206 and the length of the range.
  plan.send_body = req.method() != bhttp::verb::head;
  return plan;
}

StaticResult ServeBytes(const Request& req, std::string bytes, const EntityInfo& entity) {
  EntityInfo sized = entity;
  // The size comes from the bytes themselves and overrides the caller's, so the planned span lies
  // within the string.
  sized.size = bytes.size();
  auto plan = PlanContent(req, sized);
  if (!plan.send_body) return HeadersOnly(std::move(plan));
  if (plan.offset != 0 || plan.length != bytes.size()) bytes = bytes.substr(plan.offset, plan.length);
  return bhttp::response<bhttp::string_body>{std::move(plan.header), std::move(bytes)};
}

StaticResult ServeFile(const Request& req, const fs::path& root, std::string_view rel_path,
                       const StaticOptions& options) {
  // Gathers every outcome in one place, so that Inert below also covers the 404s, listings and
  // redirects.
  auto answer = [&]() -> StaticResult {
    auto found = Locate(root, rel_path);
    if (!found) return NotFound(req);
    if (!found->is_dir) return FileResult(req, found->path, options.untrusted);
    if (!options.list_directories) return NotFound(req);
    // The request's own path decides: a route may map "/upload" itself to the root folder.
    if (!TargetPath(req).ends_with('/')) return RedirectToSlash(req);
    return Listing(req, found->path);
  };
  return options.untrusted ? Inert(answer()) : answer();
}

std::string_view ImageTypeOf(std::string_view head) {
  auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  // Bytes 4 to 7 hold a length that varies, so they are skipped. RIFF alone is not enough, since
  // WAV files start with it too.
  if (head.size() >= 12 && starts("RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
  // Two letters are weak evidence, so the length of a full BMP file header is required as well.
  if (starts("BM") && head.size() >= 14) return "image/bmp";
  // The explicit length is needed: built from the bare literal, the view would stop at the first
  // NUL and be empty, and every input starts with an empty prefix.
  if (starts(std::string_view("\0\0\1\0", 4))) return "image/x-icon";
  return {};
}

void ServeFile(Context& ctx, const fs::path& root, std::string_view rel_path, const StaticOptions& options) {
  ReplyResult(ctx, ServeFile(ctx.Req(), root, rel_path, options));
}

void ReplyResult(Context& ctx, StaticResult&& result) {
  // The generic visitor is instantiated for each response type, so a file span reaches Reply with
  // its own body type and is moved, open file included.
  std::visit([&](auto&& res) { ctx.Reply(std::move(res)); }, std::move(result));
}

std::string_view ContentTypeFor(const fs::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".webp", "image/webp"},
      {".avif", "image/avif"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".eot", "application/vnd.ms-fontobject"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".zip", "application/zip"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".xls", "application/vnd.ms-excel"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},
      {".webm", "video/webm"},
  };
  // Only the last extension counts: "a.tar.gz" is looked up as ".gz" and falls through to the
  // default. The returned views point to static data.
  auto ext = ToUtf8(file.extension());
  for (const auto& [known, type] : kTypes)
    if (beast::iequals(ext, known)) return type;
  return "application/octet-stream";
}

std::string HttpDate(system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 still give a time of day between 00:00:00
  // and 23:59:59.
  auto secs = floor<seconds>(when);
  auto day = floor<days>(secs);
  year_month_day ymd{day};
  hh_mm_ss hms{secs - day};
  char buf[40];
  // Names come from fixed tables because the header must be English in any locale. c_encoding
  // counts from Sunday as 0, while months count from 1.
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04d %02d:%02d:%02d GMT", kDays[weekday{day}.c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()), static_cast<int>(hms.hours().count()),
                static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
  return buf;
}

std::optional<system_clock::time_point> ParseHttpDate(std::string_view text) {
  // IMF-fixdate, and the two obsolete forms that recipients still have to accept.
  static constexpr const char* kFormats[] = {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT",
                                             "%a %b %d %H:%M:%S %Y"};
  text = Trim(text);
  for (const char* format : kFormats) {
    // Each format gets a fresh stream, since a failed attempt leaves the old one partly read and
    // in a failed state.
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    std::tm tm{};
    in >> std::get_time(&tm, format);
    if (in.fail()) continue;
    in >> std::ws;
    // Text left over after the date means that this format does not fit.
    if (!in.eof()) continue;
    using namespace std::chrono;
    year_month_day ymd{year{tm.tm_year + 1900}, month{static_cast<unsigned>(tm.tm_mon + 1)},
                       day{static_cast<unsigned>(tm.tm_mday)}};
    // get_time checks fields one by one, so 31 February gets past it and is caught by ok(). Second
    // 60 is let through for leap seconds and rolls over: 23:59:60 becomes 00:00:00 of the next
    // day.
    if (!ymd.ok() || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) continue;
    // The clock counts nanoseconds: a year it cannot hold reads as no date (the header is ignored).
    if (ymd.year() < year{1678} || ymd.year() > year{2261}) continue;
    return sys_days{ymd} + hours{tm.tm_hour} + minutes{tm.tm_min} + seconds{tm.tm_sec};
  }
  return std::nullopt;
}

}  // namespace grade::http
