#include "host/xlsx_reader.hpp"

#include <pugixml.hpp>
#include <zip.h>

#include <algorithm>
#include <charconv>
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

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string_view LocalName(const char* name) {
  std::string_view n(name);
  const auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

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
  if (s.find("_x") == std::string_view::npos) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned value = 0;
    if (s.size() - i >= 7 && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      auto [p, ec] = std::from_chars(s.data() + i + 2, s.data() + i + 6, value, 16);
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

// Text of a shared or inline string: its <t>, or its runs' <t>, leaving out phonetic guides.
std::string RichText(pugi::xml_node si) {
  std::string text;
  for (auto child : si.children()) {
    const auto name = LocalName(child.name());
    if (name == "t") {
      text += child.text().get();
    } else if (name == "r") {
      if (auto t = Child(child, "t")) text += t.text().get();
    }
  }
  return DecodeEscapes(text);
}

// "AA12" -> column 26 (0-based) and row 12; nothing for a malformed reference.
bool ParseRef(std::string_view ref, std::uint64_t& col, std::uint64_t& row) {
  std::size_t i = 0;
  col = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    const char c = static_cast<char>(ref[i] & ~0x20);
    col = col * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
    if (col > kMaxColumn) return false;
    ++i;
  }
  if (i == 0) return false;
  --col;
  row = 0;
  if (i == ref.size()) return true;  // a column without a row: the row comes from <row>
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), row);
  return ec == std::errc{} && p == ref.data() + ref.size();
}

// Joins a relationship target to the folder of the part that names it; "/x" is from the archive root.
std::string ResolveTarget(std::string_view base_dir, std::string_view target) {
  std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(base_dir) + std::string(target);
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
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

std::string DirOf(std::string_view part) {
  const auto slash = part.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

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

    for (const auto& [id, rel] : *rels) {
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
      if (auto rel = rels->find(Attr(sheet, "id").value()); rel != rels->end()) {
        target = rel->second.target;
      } else {
        target = DirOf(*main) + "worksheets/sheet" + sheet.attribute("sheetId").value() + ".xml";
      }
      auto done = ReadSheet(target, out.rows);
      if (!done) return done.error();
      sheets.push_back(std::move(out));
    }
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
    while (got < st.size) {
      const zip_int64_t n = zip_fread(file.get(), data.data() + got, st.size - got);
      if (n < 0) return Fail(std::in_place, std::string("xlsx: ") + zip_file_strerror(file.get()) + ": " + name);
      if (n == 0) break;
      got += static_cast<std::uint64_t>(n);
    }
    char extra;
    if (got != st.size || zip_fread(file.get(), &extra, 1) != 0)
      return Fail(std::in_place, "xlsx: entry size does not match its declared size: " + name);
    return std::optional<std::string>(std::move(data));
  }

  // The parsed part, or null when the archive has no such part.
  Result<std::unique_ptr<pugi::xml_document>> Parse(const std::string& name) {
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
      if (std::strcmp(rel.attribute("TargetMode").value(), "External") == 0) continue;
      rels[rel.attribute("Id").value()] =
          Rel{rel.attribute("Type").value(), ResolveTarget(dir, rel.attribute("Target").value())};
    }
    return rels;
  }

  Result<void> ReadSharedStrings(const std::string& part) {
    auto doc = Parse(part);
    if (!doc) return doc.error();
    if (!*doc) return {};
    for (auto si : Child(**doc, "sst").children())
      if (LocalName(si.name()) == "si") strings_.push_back(RichText(si));
    return {};
  }

  Result<void> Spend(std::uint64_t slots) {
    used_ += slots;
    if (used_ > limits_.max_cells) return Fail(std::in_place, "xlsx: too many cells");
    return {};
  }

  std::string CellText(pugi::xml_node c) {
    const std::string_view type = c.attribute("t").value();
    if (type == "inlineStr") return RichText(Child(c, "is"));
    const std::string_view v = Child(c, "v").text().get();
    if (type == "s") {
      std::size_t index = 0;
      auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), index);
      if (ec != std::errc{} || p != v.data() + v.size() || index >= strings_.size()) return {};
      return strings_[index];
    }
    if (type == "b") return v == "1" ? "TRUE" : v == "0" ? "FALSE" : std::string(v);
    if (type == "str") return DecodeEscapes(v);
    return std::string(v);
  }

  Result<void> ReadSheet(const std::string& part, std::vector<std::vector<std::string>>& rows) {
    auto doc = Parse(part);
    if (!doc) return doc.error();
    if (!*doc) return Fail(std::in_place, "xlsx: sheet part missing: " + part);
    pugi::xml_node root = (*doc)->document_element();
    std::uint64_t row_number = 0;
    for (auto row : Child(root, "sheetData").children()) {
      if (LocalName(row.name()) != "row") continue;
      if (auto r = row.attribute("r")) {
        const std::string_view text = r.value();
        std::uint64_t n = 0;
        auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (ec != std::errc{} || p != text.data() + text.size() || n == 0 || n > kMaxRow)
          return Fail(std::in_place, "xlsx: bad row number in " + part);
        row_number = n;
      } else {
        ++row_number;
        if (row_number > kMaxRow) return Fail(std::in_place, "xlsx: too many rows in " + part);
      }
      std::uint64_t col = 0;
      bool first = true;
      for (auto c : row.children()) {
        if (LocalName(c.name()) != "c") continue;
        if (auto ref = c.attribute("r")) {
          std::uint64_t ref_row = 0;
          if (!ParseRef(ref.value(), col, ref_row)) return Fail(std::in_place, "xlsx: bad cell reference in " + part);
        } else if (!first) {
          if (++col >= kMaxColumn) return Fail(std::in_place, "xlsx: too many columns in " + part);
        }
        first = false;
        std::string text = CellText(c);
        if (text.empty()) continue;  // blank cells only matter as gaps, which padding provides
        if (rows.size() < row_number) {
          auto spent = Spend(row_number - rows.size());
          if (!spent) return spent.error();
          rows.resize(row_number);
        }
        auto& cells = rows[row_number - 1];
        if (cells.size() <= col) {
          auto spent = Spend(col + 1 - cells.size());
          if (!spent) return spent.error();
          cells.resize(col + 1);
        }
        cells[col] = std::move(text);
      }
    }
    return {};
  }

  zip_t* zip_;
  const XlsxLimits& limits_;
  std::vector<std::string> strings_;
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
    if (zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
        !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
      return Fail(std::in_place, "xlsx: unreadable archive directory");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      return Fail(std::in_place, "xlsx: encrypted archive");
    if (st.size > limits.max_uncompressed || total + st.size > limits.max_uncompressed)
      return Fail(std::in_place, "xlsx: archive too large when uncompressed");
    total += st.size;
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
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
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    std::string text = std::string("zip: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  std::unique_ptr<zip_t, ZipCloser> zip(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!zip) {
    zip_source_free(source);
    std::string text = std::string("zip: not a valid zip file: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
  }
  zip_error_fini(&error);
  auto checked = CheckDeclaredSizes(zip.get(), limits);
  if (!checked) return checked.error().text;
  Workbook workbook(zip.get(), limits);
  auto sheets = workbook.Read();
  if (!sheets) return sheets.error().text;
  // Empty rows after the last row with text are not part of the sheet as shown.
  for (auto& sheet : *sheets) {
    while (!sheet.rows.empty() && sheet.rows.back().empty()) sheet.rows.pop_back();
  }
  return std::move(*sheets);
}

boost::system::result<std::vector<XlsxSheet>, std::string> ReadXlsxFile(const std::filesystem::path& path,
                                                                      const XlsxLimits& limits) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::string("open " + path.string() + ": " + ec.message());
  if (size > limits.max_input) return std::string("xlsx: file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("open " + path.string() + ": cannot open");
  std::string bytes(size, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  if (static_cast<std::uint64_t>(in.gcount()) != size) return std::string("read " + path.string() + ": short read");
  return ReadXlsx(bytes, limits);
}

}  // namespace grade
