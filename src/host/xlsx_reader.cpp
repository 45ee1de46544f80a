/*
 * Turns the bytes of an .xlsx workbook, a zip archive of XML parts, into sheets of text cells.
 * ReadXlsxFile loads a file and passes it to ReadXlsx, which opens the archive, checks its
 * declared sizes and lets a Workbook walk it: package relationships, workbook part, shared
 * strings, then each sheet. Small parts become pugixml trees; shared strings and sheets are
 * streamed through expat to handler classes that keep only the text wanted. Shared strings must
 * come before sheets, since cells point into them by index. One slot budget covers all sheets, and
 * the first error ends the read.
 */
#include "host/xlsx_reader.hpp"

#include <expat.h>
#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
#include <functional>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace grade {
namespace {

// Internal error text, a type of its own so that results of text stay unambiguous.
struct Fail {
  Fail() = default;
  // The tag keeps a plain string from turning into a Fail, so a string returned as a
  // Result<std::string> is the value and not an error.
  Fail(std::in_place_t, std::string t) : text(std::move(t)) {}
  std::string text;
};
template <class T>
using Result = boost::system::result<T, Fail>;

// Sheet bounds of the format: columns A..XFD, rows 1..1048576.
constexpr std::uint64_t kMaxColumn = 16384;
constexpr std::uint64_t kMaxRow = 1048576;
// Deflate cannot expand data more than about 1032 times: a larger declared ratio is a lie.
constexpr std::uint64_t kMaxRatio = 1100;
// Parts read whole into a tree (relationships, the workbook part) are small in any real workbook; the
// tree costs several times the text, so larger ones are refused. Sheets and shared strings are streamed.
constexpr std::uint64_t kMaxTreePart = 4u << 20;
// Bytes inflated per step of Workbook::Stream; small enough for the int length that expat takes.
constexpr std::size_t kStreamChunk = 64 * 1024;

struct ZipCloser {
  // Closes the archive without writing anything back; it was opened for reading only.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// "x:row" gives "row", and a name without a colon comes back whole. Files may bind any prefix to
// the same namespace, so names are compared without it. The view points into the caller's name.
std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// The first child element with that local name. Without one the result is a null node, whose own
// children are an empty range, so calls can be nested without a check between them.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (auto child : node.children())
    if (child.type() == pugi::node_element && LocalName(child.name()) == local) return child;
  return {};
}

// The attribute with that local name, whatever its prefix ("r:id" and "id" alike).
pugi::xml_attribute Attr(pugi::xml_node node, std::string_view local) {
  for (auto attr : node.attributes())
    if (LocalName(attr.name()) == local) return attr;
  return {};
}

// Covers code points up to 0xFFFF, which is as far as the four hex digits of an escape reach;
// 0x20AC becomes the three bytes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// Characters XML cannot carry are stored as _xHHHH_; a real "_x" is stored as _x005F_x.
std::string DecodeEscapes(std::string_view s) {
  // Text without the marker, the usual case, is copied without a scan byte by byte.
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned value = 0;
    // An escape is seven bytes long, so the length test must come first to keep the indexing
    // within the text.
    if (s.size() - i >= 7 && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
      // All four digits must be hex, and surrogates are left out because UTF-8 cannot encode them.
      // What fails here is kept as plain text: "_x12G4_" stays as it is. "_x000A_" becomes one
      // line feed.
      if (ec == std::errc{} && p == s.data() + i + 6 && !(value >= 0xd800 && value <= 0xdfff)) {
        AppendUtf8(out, value);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// "AA12" -> column 26 (0-based) and row 12; nothing for a malformed reference.
bool ParseRef(std::string_view ref, std::uint64_t& col, std::uint64_t& row) {
  std::size_t i = 0;
  col = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Clearing this bit turns a lower-case letter into upper case and leaves an upper-case one
    // alone.
    const char c = static_cast<char>(ref[i] & ~0x20);
    // Letters are digits 1 to 26 in base 26. XFD runs 24, then 24*26+6 = 630, then 630*26+4 =
    // 16384, the last column allowed; XFE would be 16385. Testing after each letter also keeps a
    // long run of letters from overflowing.
    col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    if (col > kMaxColumn) return false;
    ++i;
  }
  if (i == 0) return false;
  --col;
  row = 0;
  if (i == ref.size()) return true;  // a column without a row: the row comes from <row>
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  // The digits must reach the end of the reference, so "A1B" is malformed.
  return ec == std::errc{} && p == ref.data() + ref.size();
}

// Joins a relationship target to the folder of the part that names it; "/x" is from the archive root.
std::string ResolveTarget(std::string_view base_dir, std::string_view target) {
  // With the base "xl/", "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml",
  // "../docs/a.xml" becomes "docs/a.xml" and "/xl/a.xml" becomes "xl/a.xml".
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_dir) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root is dropped, so the result stays a name within the archive.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Keeps the trailing slash, so that a name can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives the empty string.
std::string DirOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}


// A push parser over one part: Feed it the part's bytes in pieces, the last call with final set. Element
// names arrive without their namespace prefix. A document type declaration is refused outright: no part of
// a workbook has one, and entities are the usual way to make a small file expand.
class XmlStream {
 public:
  XmlStream() : parser_(XML_ParserCreate(nullptr)) {
    // The parser keeps this object's address for the static handlers below, which is why the class
    // can be neither copied nor assigned.
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlStream::OnStart, &XmlStream::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlStream::OnText);
    XML_SetStartDoctypeDeclHandler(parser_, &XmlStream::OnDoctype);
  }
  virtual ~XmlStream() { XML_ParserFree(parser_); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // The part's name serves only the error text. Once a call has failed the parser is finished, and
  // no more pieces may follow.
  Result<void> Feed(std::string_view bytes, bool final, std::string_view part) {
    if (XML_Parse(parser_, bytes.data(), static_cast<int>(bytes.size()), final ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_ERROR) {
      // After Stop, expat itself reports just an aborted parse, so the stored reason takes
      // precedence over its error text.
      if (failure_) return Fail(std::in_place, "xlsx: " + failure_->text);
      return Fail(std::in_place, "xlsx: " + std::string(part) + ": " + XML_ErrorString(XML_GetErrorCode(parser_)) +
                                     " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)));
    }
    return {};
  }

 protected:
  virtual void Start(std::string_view name, const char** attrs) = 0;
  virtual void End(std::string_view name) = 0;
  // Expat may deliver one stretch of text in several calls, so an implementation has to append and
  // not assign.
  virtual void Text(std::string_view text) = 0;

  // Ends the parse with this error.
  void Stop(std::string text) {
    // The first reason is the one reported; a later Stop does not replace it.
    if (!failure_) failure_ = Fail(std::in_place, std::move(text));
    XML_StopParser(parser_, XML_FALSE);
  }
  bool Stopped() const { return failure_.has_value(); }

  // attrs alternates names and values and ends with a null pointer. A missing attribute and an
  // empty one both give an empty view; HasAttribute tells them apart. The view is good only during
  // the handler call, so a value needed later must be copied.
  static std::string_view Attribute(const char** attrs, std::string_view local) {
    for (; attrs && attrs[0]; attrs += 2)
      if (LocalName(attrs[0]) == local) return attrs[1];
    return {};
  }
  static bool HasAttribute(const char** attrs, std::string_view local) {
    for (; attrs && attrs[0]; attrs += 2)
      if (LocalName(attrs[0]) == local) return true;
    return false;
  }

 private:
  static void OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
    auto* me = static_cast<XmlStream*>(self);
    // Expat can still make some calls after XML_StopParser, such as the end of an empty element.
    // The test keeps them from reaching a reader that has already given up.
    if (!me->Stopped()) me->Start(LocalName(name), attrs);
  }
  static void OnEnd(void* self, const XML_Char* name) {
    auto* me = static_cast<XmlStream*>(self);
    if (!me->Stopped()) me->End(LocalName(name));
  }
  static void OnText(void* self, const XML_Char* text, int length) {
    auto* me = static_cast<XmlStream*>(self);
    if (!me->Stopped()) me->Text(std::string_view(text, static_cast<std::size_t>(length)));
  }
  static void OnDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    static_cast<XmlStream*>(self)->Stop("document type declarations are not allowed");
  }

  XML_Parser parser_;
  std::optional<Fail> failure_;
};

// The shared strings in one buffer: a string per entry would cost more than most strings themselves.
class SharedStrings {
 public:
  // ends_ holds the offset just past each string. Adding "ab", "" and "cde" gives the text "abcde"
  // and the ends 2, 2, 5, so At(1) is empty and At(2) takes three bytes from offset 2.
  void Add(std::string_view text) {
    text_ += text;
    ends_.push_back(text_.size());
  }
  std::size_t Size() const { return ends_.size(); }
  std::uint64_t Bytes() const { return text_.size(); }
  // The index must be below Size(). The view is invalidated when a later Add makes the buffer
  // grow, so the strings are all added before a sheet is read.
  std::string_view At(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  std::string text_;
  std::vector<std::size_t> ends_;
};

// Text of a shared or inline string: its <t>, or its runs' <t>, leaving out phonetic guides (<rPh>).
// Tracks the elements below the string's own element (<si> or <is>).
class RichTextCollector {
 public:
  // To be called at the start of each string; it clears what the last one left, which Take does
  // not do.
  void Begin() {
    depth_ = 0;
    in_run_ = in_t_ = false;
    text_.clear();
  }
  void Start(std::string_view name) {
    ++depth_;
    // A run counts only directly below the string's element. In <r><t> the <t> sits at depth 2
    // inside a run and is collected; in <rPh><t> it is at the same depth, but in_run_ is false, so
    // the text is ignored.
    if (depth_ == 1 && name == "r") in_run_ = true;
    if (name == "t" && (depth_ == 1 || (depth_ == 2 && in_run_))) in_t_ = true;
  }
  void End() {
    // The end of <t> leaves the run open, and the end of a depth 1 element closes it. Depth falls
    // last because both tests need the depth of the element that is ending.
    if (in_t_) in_t_ = false;
    else if (depth_ == 1) in_run_ = false;
    --depth_;
  }
  void Text(std::string_view text) {
    if (in_t_) text_ += text;
  }
  // Decoding waits until the text is complete, since an escape may arrive split between two Text
  // calls.
  std::string Take() { return DecodeEscapes(text_); }
  std::size_t Size() const { return text_.size(); }
  int Depth() const { return depth_; }

 private:
  int depth_ = 0;
  bool in_run_ = false, in_t_ = false;
  std::string text_;
};

// Fills the shared strings from <si> elements. Every <si> adds exactly one entry, even an empty
// one, because cells refer to entries by position.
class SharedStringsReader final : public XmlStream {
 public:
  SharedStringsReader(SharedStrings& out, const XlsxLimits& limits) : out_(out), limits_(limits) {}

 private:
  void Start(std::string_view name, const char**) override {
    if (in_si_) return text_.Start(name);
    if (name == "si") {
      in_si_ = true;
      text_.Begin();
    }
  }
  void End(std::string_view) override {
    if (!in_si_) return;
    // The collector counts only elements below <si>, so depth 0 at an end tag means that <si>
    // itself is closing. This must be tested before text_.End(), which would take the depth below
    // zero.
    if (text_.Depth() == 0) {  // the string's own end
      in_si_ = false;
      // Empty strings add no bytes but still take an index entry, so their number is bounded as
      // well as their size.
      if (out_.Size() >= limits_.max_cells) return Stop("too many shared strings");
      out_.Add(text_.Take());
      if (out_.Bytes() > limits_.max_shared_string_bytes) return Stop("shared strings too large");
      return;
    }
    text_.End();
  }
  void Text(std::string_view text) override {
    if (!in_si_) return;
    text_.Text(text);
    // Checked while the text arrives; the test in End would come only after one huge string had
    // been collected whole.
    if (text_.Size() > limits_.max_shared_string_bytes) Stop("shared strings too large");
  }
  SharedStrings& out_;
  const XlsxLimits& limits_;
  RichTextCollector text_;
  bool in_si_ = false;
};

// One worksheet, row by row: only the cells with text are kept, at their place.
class SheetReader final : public XmlStream {
 public:
  SheetReader(std::string part, const SharedStrings& strings, const XlsxLimits& limits, std::uint64_t& used,
              std::vector<std::vector<std::string>>& rows)
      : part_(std::move(part)), strings_(strings), limits_(limits), used_(used), rows_(rows) {}

 private:
  // Names the innermost open element that matters. An element of no interest leaves it unchanged
  // and is counted in skip_.
  enum class In { kOutside, kSheetData, kRow, kCell, kValue, kInline };

  void Start(std::string_view name, const char** attrs) override {
    // Inside an ignored element every start tag adds one and every end tag takes one off. A
    // formula <f> in a cell makes skip_ 1 and its end makes it 0 again, with the state still
    // kCell.
    if (skip_) return void(++skip_);
    switch (in_) {
      case In::kOutside:
        if (name == "sheetData") in_ = In::kSheetData;
        return;
      case In::kSheetData:
        if (name == "row") return StartRow(attrs);
        ++skip_;
        return;
      case In::kRow:
        if (name == "c") return StartCell(attrs);
        ++skip_;
        return;
      case In::kCell:
        if (name == "v") {
          in_ = In::kValue;
          value_.clear();
        } else if (name == "is") {
          in_ = In::kInline;
          inline_.Begin();
        } else {
          ++skip_;
        }
        return;
      case In::kValue:
        ++skip_;
        return;
      case In::kInline:
        // The collector keeps its own depth here, so skip_ stays 0 inside an inline string.
        inline_.Start(name);
        return;
    }
  }

  void End(std::string_view) override {
    if (skip_) return void(--skip_);
    switch (in_) {
      case In::kOutside:
        return;
      case In::kSheetData:
        in_ = In::kOutside;
        return;
      case In::kRow:
        in_ = In::kSheetData;
        return;
      case In::kCell:
        // The type, value and position gathered since StartCell are still in place and are used up
        // now.
        in_ = In::kRow;
        return EndCell();
      case In::kValue:
        in_ = In::kCell;
        return;
      case In::kInline:
        if (inline_.Depth() == 0) {  // the end of <is>
          in_ = In::kCell;
          inline_text_ = inline_.Take();
          has_inline_ = true;
          return;
        }
        inline_.End();
        return;
    }
  }

  void Text(std::string_view text) override {
    // Text from an element nested in <v> is left out while skip_ is above 0.
    if (in_ == In::kValue && !skip_) {
      value_ += text;
      // The tree limit, 4 MiB, serves as the bound for one cell's text too.
      if (value_.size() > kMaxTreePart) Stop("cell value too large in " + part_);
    } else if (in_ == In::kInline) {
      inline_.Text(text);
      if (inline_.Size() > kMaxTreePart) Stop("cell value too large in " + part_);
    }
  }

  // A row without a number follows the one before it: after row 5 comes 6, and the first row of a
  // sheet is 1. A number that is present but empty, zero or beyond the format's last row ends the
  // read.
  void StartRow(const char** attrs) {
    in_ = In::kRow;
    first_cell_ = true;
    col_ = 0;
    if (HasAttribute(attrs, "r")) {
      const std::string_view text = Attribute(attrs, "r");
      std::uint64_t n = 0;
      auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
      if (ec != std::errc{} || p != text.data() + text.size() || n == 0 || n > kMaxRow)
        return Stop("bad row number in " + part_);
      row_number_ = n;
    } else if (++row_number_ > kMaxRow) {
      return Stop("too many rows in " + part_);
    }
  }

  void StartCell(const char** attrs) {
    in_ = In::kCell;
    type_ = Attribute(attrs, "t");
    // Both values are cleared because a cell may have neither <v> nor <is>, and would otherwise
    // repeat the text of the cell before it.
    value_.clear();
    has_inline_ = false;
    if (HasAttribute(attrs, "r")) {
      std::uint64_t ref_row = 0;
      // Only the column is taken from the reference. The row is parsed to check the form, while
      // the cell's place comes from the enclosing <row>.
      if (!ParseRef(Attribute(attrs, "r"), col_, ref_row)) return Stop("bad cell reference in " + part_);
    } else if (!first_cell_) {
      if (++col_ >= kMaxColumn) return Stop("too many columns in " + part_);
    }
    first_cell_ = false;
  }

  // Picks the text by the cell's type; an empty result means a blank cell. Inline text is moved
  // out, so this may be called only once per cell.
  std::string CellText() {
    if (type_ == "inlineStr") return has_inline_ ? std::move(inline_text_) : std::string();
    if (type_ == "s") {
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(value_.data(), value_.data() + value_.size(), index);
      // An index that is malformed or past the last shared string makes the cell blank and does
      // not fail the sheet.
      if (ec != std::errc{} || p != value_.data() + value_.size() || index >= strings_.Size()) return {};
      return std::string(strings_.At(index));
    }
    // Values other than 1 and 0 are passed on as stored.
    if (type_ == "b") return value_ == "1" ? "TRUE" : value_ == "0" ? "FALSE" : value_;
    if (type_ == "str") return DecodeEscapes(value_);
    // Numbers and the remaining types keep their stored text; no number format is applied.
    return value_;
  }

  void EndCell() {
    std::string text = CellText();
    if (text.empty()) return;  // blank cells only matter as gaps, which padding provides
    // Refused as soon as a row past the limit holds text, before the rest of the sheet is read.
    if (row_number_ > limits_.max_rows) return Stop("too many rows (more than " + std::to_string(limits_.max_rows) + ")");
    // Padding is paid for before it is allocated, so one cell at a far corner cannot claim the
    // memory first. On an empty sheet, text in C5 spends 5 slots for rows and then 3 for the cells
    // A to C, 8 in all.
    if (rows_.size() < row_number_) {
      if (!Spend(row_number_ - rows_.size())) return;
      rows_.resize(row_number_);
    }
    auto& cells = rows_[row_number_ - 1];
    if (cells.size() <= col_) {
      if (!Spend(col_ + 1 - cells.size())) return;
      cells.resize(col_ + 1);
    }
    // If two cells name the same place, the later one with text wins.
    cells[col_] = std::move(text);
  }

  bool Spend(std::uint64_t slots) {
    used_ += slots;
    if (used_ <= limits_.max_cells) return true;
    Stop("too many cells");
    return false;
  }

  std::string part_;
  const SharedStrings& strings_;
  const XlsxLimits& limits_;
  // Belongs to the Workbook and runs on from sheet to sheet, so max_cells bounds the whole
  // workbook. Row slots count as well as cell slots.
  std::uint64_t& used_;
  std::vector<std::vector<std::string>>& rows_;
  In in_ = In::kOutside;
  int skip_ = 0;  // depth inside elements of no interest at the current level
  std::uint64_t row_number_ = 0, col_ = 0;
  bool first_cell_ = true;
  std::string type_, value_;
  RichTextCollector inline_;
  std::string inline_text_;
  bool has_inline_ = false;
};

// Follows the archive from its root relationships to the sheets. It borrows the zip handle and the
// limits, which must outlive it. The shared strings and the slot count build up as it reads and
// are not reset, so one object is meant for one Read.
class Workbook {
 public:
  Workbook(zip_t* zip, const XlsxLimits& limits) : zip_(zip), limits_(limits) {}

  Result<std::vector<XlsxSheet>> Read() {
    auto main = MainPart();
    if (!main) return main.error();
    auto workbook = Parse(*main);
    if (!workbook) return workbook.error();
    if (!*workbook) return Fail(std::in_place, "xlsx: workbook part missing");
    const auto rels = Relationships(*main);
    if (!rels) return rels.error();

    // Done before the sheet loop, because SheetReader looks up its strings while it streams.
    for (const auto& [id, rel] : *rels) {
      // Only the end of the type is compared, since the address before it differs between variants
      // of the format.
      if (rel.type.ends_with("/sharedStrings")) {
        auto strings = ReadSharedStrings(rel.target);
        if (!strings) return strings.error();
      }
    }

    std::vector<XlsxSheet> sheets;
    const auto sheets_node = Child(Child(**workbook, "workbook"), "sheets");
    for (auto sheet : sheets_node.children()) {
      if (LocalName(sheet.name()) != "sheet") continue;
      XlsxSheet out;
      out.name = sheet.attribute("name").value();
      std::string target;
      // The usual way to a sheet's part is its relationship id. If the id is unknown, the name is
      // built from the sheet's number: sheetId 3 below "xl/" gives "xl/worksheets/sheet3.xml".
      if (auto rel = rels->find(Attr(sheet, "id").value()); rel != rels->end()) {
        target = rel->second.target;
      } else {
        target = DirOf(*main) + "worksheets/sheet" + sheet.attribute("sheetId").value() + ".xml";
      }
      auto done = ReadSheet(target, out.rows);
      if (!done) return done.error();
      sheets.push_back(std::move(out));
    }
    // Also reached when the workbook part has no <sheets> element, as the lookup then gives an
    // empty range.
    if (sheets.empty()) return Fail(std::in_place, "xlsx: workbook has no sheets");
    return sheets;
  }

 private:
  struct Rel {
    std::string type, target;
  };

  // The bytes of one entry; nothing when the archive has no such entry.
  Result<std::optional<std::string>> Entry(const std::string& name) {
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return std::optional<std::string>();
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return Fail(std::in_place, "xlsx: unreadable entry " + name);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
    if (!file) return Fail(std::in_place, std::string("xlsx: ") + zip_strerror(zip_) + ": " + name);
    // Read no more than declared: the declared sizes were checked, the data behind them may lie.
    std::string data(st.size, '\0');
    std::uint64_t got = 0;
    // One read may return less than was asked for, so reading goes on until the declared size or
    // the end of the data.
    while (got < st.size) {
      const zip_int64_t n = zip_fread(file.get(), data.data() + got, st.size - got);
      if (n < 0) return Fail(std::in_place, std::string("xlsx: ") + zip_file_strerror(file.get()) + ": " + name);
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    char extra;
    // Asking for one byte more must give 0; anything else means that the data runs on past its
    // declared size or cannot be read.
    if (got != st.size || zip_fread(file.get(), &extra, 1) != 0)
      return Fail(std::in_place, "xlsx: entry size does not match its declared size: " + name);
    return std::optional<std::string>(std::move(data));
  }

  // Feeds the part to an XML stream reader a chunk at a time; false when the archive has no such part.
  // The reader's handlers see the part's elements in order; the part is never held whole in memory.
  Result<bool> Stream(const std::string& name, XmlStream& reader) {
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
      return Fail(std::in_place, "xlsx: unreadable entry " + name);
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
    if (!file) return Fail(std::in_place, std::string("xlsx: ") + zip_strerror(zip_) + ": " + name);
    std::string chunk(kStreamChunk, '\0');
    std::uint64_t got = 0;
    for (;;) {
      // Read no more than declared (plus one byte to notice a lie): the declared sizes were checked.
      const std::uint64_t want = std::min<std::uint64_t>(chunk.size(), st.size + 1 - got);
      const zip_int64_t n = zip_fread(file.get(), chunk.data(), want);
      if (n < 0) return Fail(std::in_place, std::string("xlsx: ") + zip_file_strerror(file.get()) + ": " + name);
      got += static_cast<std::uint64_t>(n);
      // Leaves before the surplus piece reaches the reader; the size test after the loop reports
      // it.
      if (got > st.size) break;
      // The read that returns 0 bytes is fed too, as the final piece. Expat needs it to notice a
      // document that breaks off early.
      if (auto fed = reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)), n == 0, name); !fed)
        return fed.error();
      if (n == 0) break;
    }
    if (got != st.size) return Fail(std::in_place, "xlsx: entry size does not match its declared size: " + name);
    return true;
  }

  // The parsed part, or null when the archive has no such part.
  Result<std::unique_ptr<pugi::xml_document>> Parse(const std::string& name) {
    // The declared size is tested before Entry inflates anything. A missing part passes through
    // here and comes back from Entry as nothing.
    const zip_int64_t index = zip_name_locate(zip_, name.c_str(), ZIP_FL_NOCASE);
    if (index >= 0) {
      zip_stat_t st;
      zip_stat_init(&st);
      if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
          st.size > kMaxTreePart)
        return Fail(std::in_place, "xlsx: part too large: " + name);
    }
    auto bytes = Entry(name);
    if (!bytes) return bytes.error();
    if (!*bytes) return std::unique_ptr<pugi::xml_document>();
    auto doc = std::make_unique<pugi::xml_document>();
    // Whitespace-only text is kept: a cell may hold just spaces.
    const auto parsed = doc->load_buffer((*bytes)->data(), (*bytes)->size(),
                                         pugi::parse_default | pugi::parse_ws_pcdata_single);
    if (!parsed) return Fail(std::in_place, "xlsx: " + name + ": " + parsed.description());
    return doc;
  }

  // Without an officeDocument relationship, or without the root relationships at all, the
  // customary name is used.
  Result<std::string> MainPart() {
    auto rels = Relationships("");
    if (!rels) return rels.error();
    for (const auto& [id, rel] : *rels)
      if (rel.type.ends_with("/officeDocument")) return rel.target;
    return std::string("xl/workbook.xml");
  }

  // Relationships of a part ("" for the package), targets resolved to entry names.
  Result<std::map<std::string, Rel>> Relationships(const std::string& part) {
    const auto slash = part.rfind('/');
    const std::string dir = DirOf(part);
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    auto doc = Parse(dir + "_rels/" + file + ".rels");
    if (!doc) return doc.error();
    std::map<std::string, Rel> rels;
    if (!*doc) return rels;
    for (auto rel : Child(**doc, "Relationships").children()) {
      if (LocalName(rel.name()) != "Relationship") continue;
      // External targets point outside the archive and cannot be resolved to an entry.
      if (std::strcmp(rel.attribute("TargetMode").value(), "External") == 0) continue;
      rels[rel.attribute("Id").value()] =
          Rel{rel.attribute("Type").value(), ResolveTarget(dir, rel.attribute("Target").value())};
    }
    return rels;
  }

  // Stream's false, for an archive without the part, is accepted: the strings stay empty and cells
  // that refer to them come out blank.
  Result<void> ReadSharedStrings(const std::string& part) {
    SharedStringsReader reader(strings_, limits_);
    auto streamed = Stream(part, reader);
    if (!streamed) return streamed.error();
    return {};
  }

  Result<void> Spend(std::uint64_t slots) {
    used_ += slots;
    if (used_ > limits_.max_cells) return Fail(std::in_place, "xlsx: too many cells");
    return {};
  }

  // Unlike missing shared strings, a missing sheet is an error, because the workbook lists it.
  Result<void> ReadSheet(const std::string& part, std::vector<std::vector<std::string>>& rows) {
    SheetReader reader(part, strings_, limits_, used_, rows);
    auto streamed = Stream(part, reader);
    if (!streamed) return streamed.error();
    if (!*streamed) return Fail(std::in_place, "xlsx: sheet part missing: " + part);
    return {};
  }

  zip_t* zip_;
  const XlsxLimits& limits_;
  SharedStrings strings_;
  std::uint64_t used_ = 0;
};

// Refuses archives whose directory declares more than is plausible, before anything is inflated.
Result<void> CheckDeclaredSizes(zip_t* zip, const XlsxLimits& limits) {
  const zip_int64_t entries = zip_get_num_entries(zip, 0);
  if (entries < 0 || static_cast<std::uint64_t>(entries) > limits.max_entries)
    return Fail(std::in_place, "xlsx: too many entries in the archive");
  std::uint64_t total = 0;
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // Every later check needs both sizes, so an entry that lacks either is refused.
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
      return Fail(std::in_place, "xlsx: unreadable archive directory");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return Fail(std::in_place, "xlsx: encrypted archive");
    // Testing the single size first keeps an enormous value out of the sum, which might otherwise
    // wrap round and look small.
    if (st.size > limits.max_uncompressed || total + st.size > limits.max_uncompressed)
      return Fail(std::in_place, "xlsx: archive too large when uncompressed");
    total += st.size;
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    // A stored entry must have equal sizes. For others the compressed size counts as at least 1,
    // so 10 compressed bytes may declare up to 11,000 and an entry with 0 up to 1,100.
    if (stored ? st.size != st.comp_size : st.size > kMaxRatio * std::max<std::uint64_t>(st.comp_size, 1))
      return Fail(std::in_place, "xlsx: implausible compression ratio");
  }
  return {};
}

}  // namespace

boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsx(std::string_view bytes,
                                                                  const XlsxLimits& limits) {
  if (bytes.size() > limits.max_input) return std::string("xlsx: file too large");
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. The archive reads straight from bytes, which must
  // therefore stay alive until zip is closed.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = std::string("zip: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(source);
    std::string text = std::string("zip: not a valid zip file: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);
  // Has to precede Workbook, whose readers take the declared sizes as already bounded.
  auto checked = CheckDeclaredSizes(zip.get(), limits);
  if (!checked) return checked.error().text;
  Workbook workbook(zip.get(), limits);
  auto sheets = workbook.Read();
  if (!sheets) return sheets.error().text;
  // Empty rows after the last row with text are not part of the sheet as shown.
  for (auto& sheet : *sheets) {
    while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
  }
  // The internal result has another error type, so the sheets are moved out into the public one
  // without copying them.
  return std::move(*sheets);
}

boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsxFile(const std::filesystem::path& path,
                                                                      const XlsxLimits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::string("open " + path.string() + ": " + ec.message());
  // Tested on the file's size before the buffer is allocated; ReadXlsx tests again for callers
  // that bring their own bytes.
  if (size > limits.max_input) return std::string("xlsx: file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("open " + path.string() + ": cannot open");
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  // Catches a file that became shorter after its size was taken.
  if (static_cast<std::uint64_t>(in.gcount()) != size) return std::string("read " + path.string() + ": short read");
  return ReadXlsx(bytes, limits);
}

}  // namespace grade
