/*
 * Splits a request body into name/value fields and uploaded files. The content type picks the
 * path: URL-encoded text is cut at "&" and "=" and then percent-decoded, while multipart text goes
 * to a parser that moves one position forward from boundary to boundary. One header-value parser
 * serves both the request's content type and the disposition of a part. URL-encoded parsing skips
 * a broken pair and keeps the rest, whereas a multipart body that breaks a rule or limit yields
 * nothing.
 */
#include "http/form.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include "http/trim.hpp"

namespace grade::http {
namespace {

// Limits that keep a hostile body from costing more than its own size.
constexpr std::size_t kMaxParts = 1000;
constexpr std::size_t kMaxHeaderLines = 100;
constexpr std::size_t kMaxBoundary = 200;

// The view is made only if each "%" starts a valid escape, so "%zz" gives no value instead of a
// partly decoded one.
std::optional<std::string> Decode(std::string_view text) {
  auto pct = boost::urls::make_pct_string_view(text);
  if (!pct) return std::nullopt;
  boost::urls::encoding_opts opts;
  opts.space_as_plus = true;
  return pct->decode(opts);
}

bool IsSpecial(char c) { return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos; }

// A header value such as `form-data; name="f"; filename="a;b.png"`: the lower-cased first token and the
// parameters (names lower-cased, quoted values unquoted).
struct HeaderValue {
  std::string token;
  std::vector<std::pair<std::string, std::string>> params;

  // The first of several parameters with the same name wins. The pointer leads into params, so it
  // is good only while this object lives unchanged; null means absent.
  const std::string* Param(std::string_view name) const {
    for (const auto& [key, value] : params)
      if (key == name) return &value;
    return nullptr;
  }
};

// Never fails: pieces it can't use are dropped. In the example above, the ";" inside the quotes
// does not split the file name, because the quoted loop stops only at a quote. A parameter without
// "=" is kept with an empty value.
HeaderValue ParseHeaderValue(std::string_view text) {
  HeaderValue out;
  const std::size_t semi = text.find(';');
  out.token = Lower(Trim(text.substr(0, semi)));
  std::size_t i = semi == std::string_view::npos ? text.size() : semi + 1;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ';')) ++i;
    const std::size_t name_start = i;
    while (i < text.size() && text[i] != '=' && text[i] != ';') ++i;
    std::string name = Lower(Trim(text.substr(name_start, i - name_start)));
    std::string value;
    bool complete = true;
    if (i < text.size() && text[i] == '=') {
      ++i;
      while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
      if (i < text.size() && text[i] == '"') {
        ++i;
        while (i < text.size() && text[i] != '"') {
          // A backslash escapes only a special character, so Windows paths keep their backslashes.
          if (text[i] == '\\' && i + 1 < text.size() && IsSpecial(text[i + 1])) ++i;
          value += text[i++];
        }
        complete = i < text.size();  // an unterminated quote drops the parameter
        // Steps over the closing quote. After an unterminated one, i ends up past the text, which
        // the outer loop's test also takes as the end.
        ++i;
      } else {
        const std::size_t start = i;
        while (i < text.size() && text[i] != ';') ++i;
        value = std::string(Trim(text.substr(start, i - start)));
      }
    }
    if (!name.empty() && complete) out.params.emplace_back(std::move(name), std::move(value));
  }
  return out;
}

// Handles one body. FindFirstBoundary has to run before the other steps, since it sets the line
// ending that they search for.
class MultipartParser {
 public:
  MultipartParser(std::string_view body, std::string_view boundary)
      : body_(body), dash_boundary_("--" + std::string(boundary)) {}

  // The whole body or nothing: a malformed body gives no fields at all.
  std::optional<FormData> Parse() {
    std::size_t pos = 0;
    if (!FindFirstBoundary(pos)) return std::nullopt;
    // The line ending before the dashes belongs to the delimiter, so it is not taken as part of
    // the content. The searcher keeps iterators into this string, which must therefore stay alive
    // and unchanged through the loop.
    const std::string delimiter = std::string(nl_) + dash_boundary_;
    const std::boyer_moore_horspool_searcher searcher(delimiter.begin(), delimiter.end());
    FormData form;
    for (std::size_t parts = 0;; ++parts) {
      // A body of exactly kMaxParts parts still passes, because its last part returns before this
      // test is reached again.
      if (parts == kMaxParts) return std::nullopt;
      std::vector<std::pair<std::string, std::string>> headers;
      if (!ReadHeaders(pos, headers)) return std::nullopt;
      // Content runs to the next delimiter that is followed by "--" or the end of its line.
      std::size_t end = pos;
      std::size_t after = 0;
      bool last = false;
      for (std::size_t from = pos;;) {
        auto it = std::search(body_.begin() + from, body_.end(), searcher);
        if (it == body_.end()) return std::nullopt;
        end = static_cast<std::size_t>(it - body_.begin());
        after = end + delimiter.size();
        // The closing delimiter ends the parse; whatever follows it is ignored.
        if (body_.substr(after, 2) == "--") {
          last = true;
          break;
        }
        // With boundary "x", a content line "--xy" matches the delimiter but has "y" where the
        // line should end, so the search goes on one character later and the line stays content.
        // On a match, after moves to the next part's first header.
        if (SkipLineEnd(after)) break;
        from = end + 1;  // a longer line that merely starts like the delimiter
      }
      AddPart(form, headers, body_.substr(pos, end - pos));
      if (last) return form;
      pos = after;
    }
  }

 private:
  // The first boundary line may follow a preamble; its line ending sets the one used throughout.
  bool FindFirstBoundary(std::size_t& pos) {
    // A match in mid-line or with other text behind it is passed over and the search resumes one
    // character later. A body that holds only the closing boundary "--x--" therefore has no first
    // boundary and fails.
    for (std::size_t at = 0; at < body_.size();) {
      const std::size_t found = body_.find(dash_boundary_, at);
      if (found == std::string_view::npos) return false;
      const bool line_start = found == 0 || body_[found - 1] == '\n';
      std::size_t after = found + dash_boundary_.size();
      while (after < body_.size() && (body_[after] == ' ' || body_[after] == '\t')) ++after;
      if (line_start && body_.substr(after, 2) == "\r\n") {
        nl_ = "\r\n";
        pos = after + 2;
        return true;
      }
      if (line_start && body_.substr(after, 1) == "\n") {
        nl_ = "\n";
        pos = after + 1;
        return true;
      }
      at = found + 1;
    }
    return false;
  }

  // After a delimiter: optional blanks, then the line ending.
  bool SkipLineEnd(std::size_t& pos) const {
    // Works on a copy, so pos stays put when the line ending is missing.
    std::size_t i = pos;
    while (i < body_.size() && (body_[i] == ' ' || body_[i] == '\t')) ++i;
    if (body_.substr(i, nl_.size()) != nl_) return false;
    pos = i + nl_.size();
    return true;
  }

  // Leaves pos at the first byte of content, just after the blank line. A line without a colon, a
  // missing line ending or more than kMaxHeaderLines headers makes the whole body fail; the extra
  // pass of the loop is for the blank line.
  bool ReadHeaders(std::size_t& pos, std::vector<std::pair<std::string, std::string>>& headers) const {
    for (std::size_t lines = 0; lines <= kMaxHeaderLines; ++lines) {
      const std::size_t end = body_.find(nl_, pos);
      if (end == std::string_view::npos) return false;
      const std::string_view line = body_.substr(pos, end - pos);
      pos = end + nl_.size();
      if (line.empty()) return true;
      const std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) return false;
      headers.emplace_back(Lower(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
    }
    return false;
  }

  // A part that is not form-data or has no name is left out without failing the body. Where a
  // header is repeated, the first one counts.
  static void AddPart(FormData& form, const std::vector<std::pair<std::string, std::string>>& headers,
                      std::string_view content) {
    const std::string* disposition = nullptr;
    const std::string* content_type = nullptr;
    for (const auto& [name, value] : headers) {
      if (name == "content-disposition" && !disposition) disposition = &value;
      if (name == "content-type" && !content_type) content_type = &value;
    }
    if (!disposition) return;
    const HeaderValue parsed = ParseHeaderValue(*disposition);
    if (parsed.token != "form-data") return;
    const std::string* name = parsed.Param("name");
    if (!name || name->empty()) return;
    const std::string* filename = parsed.Param("filename");
    // An empty file name makes the part a plain field, so files holds only uploads that carry a
    // name.
    if (!filename || filename->empty()) {
      form.fields.emplace_back(*name, std::string(content));
      return;
    }
    form.files.push_back(FormFile{*name, *filename, content_type ? *content_type : std::string(),
                                  std::string(content)});
  }

  // Not a copy: the body must outlive the parser. The results do own their bytes.
  std::string_view body_;
  std::string dash_boundary_;
  std::string_view nl_;  // "\r\n" or "\n", as the first boundary line ends
};

}  // namespace

std::vector<std::pair<std::string, std::string>> ParseUrlEncoded(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Advances before the empty-pair test, so that "a=1&&b=2" moves on past the gap.
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c", and a bare "a" gives an empty value.
    const std::size_t eq = pair.find('=');
    auto key = Decode(pair.substr(0, eq));
    auto value = Decode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (key && value) pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

FormData ParseForm(const Request& req) {
  const auto type_header = req.find(bhttp::field::content_type);
  if (type_header == req.end()) return {};
  const HeaderValue type = ParseHeaderValue(type_header->value());
  if (type.token == "application/x-www-form-urlencoded") return FormData{ParseUrlEncoded(req.body()), {}};
  if (type.token != "multipart/form-data") return {};
  const std::string* boundary = type.Param("boundary");
  if (!boundary || boundary->empty() || boundary->size() > kMaxBoundary) return {};
  // A failed parse becomes an empty form, so the caller can't tell it from a body without fields.
  return MultipartParser(req.body(), *boundary).Parse().value_or(FormData{});
}

}  // namespace grade::http
