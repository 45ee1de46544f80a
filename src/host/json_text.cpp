/*
 * Turns Boost.JSON values into compact text and splits the text of a JSON object into named
 * parameter texts. Writing walks a value recursively and appends to a single output string;
 * strings and keys share one escaping routine. Reading takes two passes: a streaming parser first
 * accepts or refuses the whole text, then a small scanner cuts out the source span of each key and
 * value, so that integers, objects and arrays pass on as written. The order matters, because the
 * scanner checks nothing itself and is only correct on text the parser has accepted.
 */
#include "host/json_text.hpp"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <system_error>

namespace grade::json {
namespace {

namespace bj = boost::json;
using boost::system::error_code;

constexpr char kHex[] = "0123456789abcdef";

void AppendUnicodeEscape(std::string& out, unsigned code) {
  out += "\\u";
  out += kHex[(code >> 12) & 0xF];
  out += kHex[(code >> 8) & 0xF];
  out += kHex[(code >> 4) & 0xF];
  out += kHex[code & 0xF];
}

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the byte there does not start one.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  // The bounds test comes first, so a sequence cut off by the end of the text counts as malformed
  // instead of being read past the end. byte() has no such test: the caller must pass an i inside
  // the text.
  const auto cont = [&](std::size_t k) { return k < s.size() && (byte(k) & 0xC0) == 0x80; };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values that fit in one
  // byte. A stray continuation byte such as 0x80 matches none of the ranges and ends in the final
  // 0.
  if (b >= 0xC2 && b <= 0xDF) return cont(i + 1) ? 2 : 0;
  if (b >= 0xE0 && b <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate half
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
    const unsigned char b1 = byte(i + 1);
    if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Expects a finite value; the caller has refused the others. to_chars without a precision gives
// the shortest digits that read back to the same double: 2.0 becomes "2", 1e-6 becomes "0.000001"
// and 1e21 becomes "1e+21".
void AppendDouble(std::string& out, double d) {
  // Plain decimals for the usual range, exponent form only for very large or very small magnitudes.
  char buf[64];
  const double magnitude = std::fabs(d);
  const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d,
                                 plain ? std::chars_format::fixed : std::chars_format::scientific);
  std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(end - buf) : 0);
  // "1e-07" reads better as "1e-7".
  if (auto e = text.find('e'); e != std::string_view::npos && e + 3 < text.size() && text[e + 2] == '0') {
    // In "1e-07" the 'e' is at 1, so the first part is "1e-" and the second, starting after the
    // zero, is "7". Fixed form contains no 'e' and is appended whole below.
    out.append(text.substr(0, e + 2));
    out.append(text.substr(e + 3));
    return;
  }
  out.append(text);
}

// On false, out still holds whatever was appended before the non-finite double was met, so the
// caller must discard it. Write does so by returning only the error.
bool AppendValue(std::string& out, const bj::value& value) {
  switch (value.kind()) {
    case bj::kind::null:
      out += "null";
      return true;
    case bj::kind::bool_:
      out += value.get_bool() ? "true" : "false";
      return true;
    case bj::kind::int64: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, value.get_int64());
      out.append(buf, res.ptr);
      return true;
    }
    case bj::kind::uint64: {
      char buf[24];
      auto res = std::to_chars(buf, buf + sizeof buf, value.get_uint64());
      out.append(buf, res.ptr);
      return true;
    }
    case bj::kind::double_:
      if (!std::isfinite(value.get_double())) return false;
      AppendDouble(out, value.get_double());
      return true;
    case bj::kind::string:
      AppendString(out, std::string_view(value.get_string().data(), value.get_string().size()));
      return true;
    case bj::kind::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value.get_array()) {
        if (!first) out += ',';
        first = false;
        if (!AppendValue(out, element)) return false;
      }
      out += ']';
      return true;
    }
    case bj::kind::object: {
      out += '{';
      bool first = true;
      for (const auto& member : value.get_object()) {
        if (!first) out += ',';
        first = false;
        AppendString(out, std::string_view(member.key().data(), member.key().size()));
        out += ':';
        if (!AppendValue(out, member.value())) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}

// Accepts any well-formed JSON text and records only whether its top level is an object.
struct Validator {
  constexpr static std::size_t max_object_size = std::size_t(-1);
  constexpr static std::size_t max_array_size = std::size_t(-1);
  constexpr static std::size_t max_key_size = std::size_t(-1);
  constexpr static std::size_t max_string_size = std::size_t(-1);

  int depth = 0;
  bool top_is_object = false;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_object_begin(error_code&) {
    // Only the outermost container begins at depth 0, so {"a":[]} sets the flag while [{}] does
    // not: there the object begins at depth 1. This is why the array handlers have to count too.
    if (depth++ == 0) top_is_object = true;
    return true;
  }
  bool on_object_end(std::size_t, error_code&) { return --depth, true; }
  bool on_array_begin(error_code&) { return ++depth, true; }
  bool on_array_end(std::size_t, error_code&) { return --depth, true; }
  bool on_key_part(bj::string_view, std::size_t, error_code&) { return true; }
  bool on_key(bj::string_view, std::size_t, error_code&) { return true; }
  bool on_string_part(bj::string_view, std::size_t, error_code&) { return true; }
  bool on_string(bj::string_view, std::size_t, error_code&) { return true; }
  bool on_number_part(bj::string_view, error_code&) { return true; }
  bool on_int64(std::int64_t, bj::string_view, error_code&) { return true; }
  bool on_uint64(std::uint64_t, bj::string_view, error_code&) { return true; }
  bool on_double(double, bj::string_view, error_code&) { return true; }
  bool on_bool(bool, error_code&) { return true; }
  bool on_null(error_code&) { return true; }
  bool on_comment_part(bj::string_view, error_code&) { return true; }
  bool on_comment(bj::string_view, error_code&) { return true; }
};

bool IsJsonObjectText(std::string_view text) {
  // The default options permit neither comments nor trailing commas, and the scanner depends on
  // that, since it knows no comment syntax. They also limit nesting to 32 levels, so deeper text
  // is refused as well.
  bj::basic_parser<Validator> parser{bj::parse_options{}};
  error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  // write_some stops after one value: trailing text (other than white space) makes it no JSON text.
  if (ec || !parser.done()) return false;
  for (char c : text.substr(used))
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  return parser.handler().top_is_object;
}

// The scanner below walks text that the validator has accepted, so it only needs to find token ends.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void Skip() { ++pos_; }

  // The source span of the value that starts here.
  std::string_view Value() {
    // A string runs to its closing quote, a container to the bracket that brings the depth back to
    // 0, and a number, true, false or null to the next comma, closing bracket or white space. One
    // depth serves both bracket kinds, since validated text pairs them correctly.
    const std::size_t start = pos_;
    const char c = Peek();
    if (c == '"') {
      SkipString();
    } else if (c == '{' || c == '[') {
      int depth = 0;
      while (pos_ < text_.size()) {
        const char d = text_[pos_];
        // Strings are skipped whole so that brackets inside them do not count: in {"a":"}"} the
        // first closing brace belongs to the string and the object ends at the second.
        if (d == '"') {
          SkipString();
          continue;
        }
        ++pos_;
        if (d == '{' || d == '[') ++depth;
        if ((d == '}' || d == ']') && --depth == 0) break;
      }
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
             text_[pos_] != ' ' && text_[pos_] != '\t' && text_[pos_] != '\n' && text_[pos_] != '\r')
        ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  void SkipString() {
    ++pos_;  // opening quote
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;  // closing quote
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

unsigned HexValue(std::string_view four) {
  unsigned code = 0;
  for (char c : four) {
    code <<= 4;
    if (c >= '0' && c <= '9') code |= c - '0';
    else if (c >= 'a' && c <= 'f') code |= c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') code |= c - 'A' + 10;
  }
  return code;
}

// The first byte carries the length and the highest bits, each following byte six more: 0xE9
// becomes C3 A9 and 0x20AC becomes E2 82 AC. Surrogate halves must be replaced before the call, as
// nothing here refuses them.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The text of a validated JSON string token (quotes included).
std::string Unescape(std::string_view token) {
  std::string_view s = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    const char e = s[++i];
    switch (e) {
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        unsigned code = HexValue(s.substr(i + 1, 4));
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF && i + 6 < s.size() && s.substr(i + 1, 2) == "\\u") {
          const unsigned low = HexValue(s.substr(i + 3, 4));
          if (low >= 0xDC00 && low <= 0xDFFF) {
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;  // a lone surrogate half
        AppendUtf8(out, code);
        break;
      }
      default: out += e;  // '"', '\\', '/'
    }
  }
  return out;
}

bool IsPlainInteger(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Plain digits stay text so that an integer beyond a double's precision is not altered. Other
// forms go through a double: "1e3" becomes "1000" and "1.50" becomes "1.5", while "1e400"
// overflows to infinity and is kept as written.
std::string NumberText(std::string_view token) {
  if (IsPlainInteger(token)) return std::string(token);
  const std::string copy(token);  // strtod needs a terminated text
  const double value = std::strtod(copy.c_str(), nullptr);
  if (!std::isfinite(value)) return copy;  // beyond double range: keep what was written
  char buf[400];  // the longest fixed form of a double has about 330 characters
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return copy;
  return std::string(buf, end);
}

// The first character settles the kind because the token is valid JSON. As null gives empty text,
// a reader of the result cannot tell it from "".
std::string ValueText(std::string_view token) {
  switch (token.empty() ? '\0' : token[0]) {
    case '"': return Unescape(token);
    case '{':
    case '[':
    case 't':
    case 'f': return std::string(token);
    case 'n': return {};
    default: return NumberText(token);
  }
}

}  // namespace

namespace {

// Printable ASCII that goes out as it is.
constexpr bool IsPlain(unsigned char c) {
  // The ASCII characters excluded here are the ones the switch in AppendString escapes. Both must
  // change together: a character that counts as plain is copied in a run and never reaches that
  // switch.
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

}  // namespace

void AppendString(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    // Every reply goes through here: runs of plain characters are copied whole, not one by one.
    std::size_t end = i;
    while (end < text.size() && IsPlain(static_cast<unsigned char>(text[end]))) ++end;
    if (end > i) {
      out.append(text.data() + i, end - i);
      i = end;
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t n = Utf8SequenceLength(text, i);
      if (n == 0) {  // invalid UTF-8 never reaches a client: each bad byte becomes U+FFFD
        out += "\\ufffd";
        ++i;
        continue;
      }
      // U+2028 and U+2029 end lines in JavaScript source.
      if (n == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
          (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
        AppendUnicodeEscape(out, 0x2028 + (static_cast<unsigned char>(text[i + 2]) & 1));
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<':
      case '>':
      case '&': AppendUnicodeEscape(out, c); break;
      default:
        if (c < 0x20) AppendUnicodeEscape(out, c);
        else out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
}

boost::system::result<std::string> Write(const boost::json::value& value) {
  std::string out;
  if (!AppendValue(out, value)) return make_error_code(std::errc::invalid_argument);
  return out;
}

boost::system::result<std::map<std::string, std::string, std::less<>>> MembersAsText(std::string_view text) {
  if (!IsJsonObjectText(text)) return make_error_code(std::errc::invalid_argument);
  std::map<std::string, std::string, std::less<>> members;
  Scanner scan(text);
  scan.SkipSpace();
  scan.Skip();  // '{'
  scan.SkipSpace();
  // For {} the character here is already the closing brace, so the map stays empty. After a value
  // only a comma or the closing brace can follow in validated text, hence the plain break below.
  while (scan.Peek() == '"') {
    std::string key = Unescape(scan.Value());
    scan.SkipSpace();
    scan.Skip();  // ':'
    scan.SkipSpace();
    const std::string_view token = scan.Value();
    members.try_emplace(std::move(key), ValueText(token));  // a repeated name keeps its first value
    scan.SkipSpace();
    if (scan.Peek() != ',') break;
    scan.Skip();
    scan.SkipSpace();
  }
  return members;
}

}  // namespace grade::json
