/*
 * Checks the spreadsheet reader and writer against each other and against archives built by hand.
 * BuildZip packs XML parts into an in-memory workbook, so the reader can be tried on layouts and
 * damage the writer would not produce. ToExcel output goes back through ReadXlsx for the round
 * trips, and ZipEntry looks at the raw XML where the reader's plain text hides the cell type. The
 * size tests change the archive's directory bytes in place, and the limit tests pass a small
 * XlsxLimits so that tiny inputs reach the bounds.
 */
#include <boost/describe/class.hpp>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <optional>
#include <random>
#include <regex>

#include "host/xlsx_reader.hpp"
#include "host/xlsx_writer.hpp"

namespace grade {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// An archive built in memory from (name, content) pairs.
std::string BuildZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // A buffer source with no initial data, which libzip fills with the finished archive.
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
  // The archive takes over one reference and zip_close drops it. This extra one keeps the buffer
  // alive so the result can be read afterwards.
  zip_source_keep(src);
  // ZIP_TRUNCATE starts a new archive instead of trying to parse the empty buffer as one.
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &error);
  EXPECT_NE(za, nullptr);
  for (const auto& [name, data] : entries) {
    // The final 0 tells libzip not to free the data. It is not copied either, and is read only in
    // zip_close, so the entries must stay alive until then.
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    EXPECT_GE(zip_file_add(za, name.c_str(), s, ZIP_FL_OVERWRITE), 0);
  }
  // Compression and writing happen here, so the source holds no archive before this call.
  EXPECT_EQ(zip_close(za), 0);
  std::string out;
  EXPECT_EQ(zip_source_open(src), 0);
  char buf[4096];
  zip_int64_t n;
  while ((n = zip_source_read(src, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  zip_source_close(src);
  // Gives back the reference kept above.
  zip_source_free(src);
  zip_error_fini(&error);
  return out;
}

// One entry of an archive, read with libzip directly.
std::string ZipEntry(const std::string& bytes, const char* name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  std::string out;
  // A missing entry, like an archive that does not open, gives empty text rather than a failure.
  if (za) {
    if (zip_file_t* f = zip_fopen(za, name, 0)) {
      char buf[4096];
      zip_int64_t n;
      while ((n = zip_fread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
      zip_fclose(f);
    }
    // Closes without writing anything and releases the source along with the archive.
    zip_discard(za);
  } else {
    // When opening fails the source still belongs to the caller and has to be freed here.
    zip_source_free(src);
  }
  zip_error_fini(&error);
  return out;
}

// Rewrites the sizes the central directory declares for one entry.
void PatchDeclaredSize(std::string& zip, std::string_view name, std::uint32_t uncompressed) {
  // Walks the central directory headers by their signature. In each header the compressed size is
  // at offset 20, the uncompressed size at 24, the name length at 28 and the name at 46. ZIP
  // stores these fields little-endian and they are copied unchanged, which presumes a host of the
  // same byte order.
  for (std::size_t pos = zip.find("PK\x01\x02"); pos != std::string::npos; pos = zip.find("PK\x01\x02", pos + 4)) {
    std::uint16_t name_len;
    std::memcpy(&name_len, zip.data() + pos + 28, 2);
    if (std::string_view(zip).substr(pos + 46, name_len) == name) {
      // Only the uncompressed size in the directory changes. The compressed size, the local header
      // and the data stay as they were, so the declaration and the content disagree.
      std::memcpy(zip.data() + pos + 24, &uncompressed, 4);
      return;
    }
  }
  // A name that is not found fails the test, since the archive would otherwise go on unpatched.
  ADD_FAILURE() << "no entry " << name;
}

// Walks the directory in the same way to find how many bytes an entry takes in the archive. The
// result is 0 when no entry has that name.
std::uint32_t DeclaredCompressedSize(const std::string& zip, std::string_view name) {
  for (std::size_t pos = zip.find("PK\x01\x02"); pos != std::string::npos; pos = zip.find("PK\x01\x02", pos + 4)) {
    std::uint16_t name_len;
    std::memcpy(&name_len, zip.data() + pos + 28, 2);
    if (std::string_view(zip).substr(pos + 46, name_len) == name) {
      std::uint32_t size;
      std::memcpy(&size, zip.data() + pos + 20, 4);
      return size;
    }
  }
  return 0;
}

// The root relationships that lead to xl/workbook.xml, shared by the hand-built archives.
const char* const kPackageRels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)";

// A hand-made workbook: two sheets listed out of file order, a prefixed namespace, rich and inline
// strings, gaps between rows and columns, booleans, formula results and error values.
std::string HandMadeWorkbook() {
  // Players comes first in the workbook but points through rId2 to sheet2.xml, by an absolute
  // target, while Judges uses a relative one. Shared strings 0 to 3 are a plain text, two runs
  // with a phonetic guide, two spaces and an escaped text. The cells of sheet1.xml carry no
  // references, so their places follow from their order alone.
  return BuildZip({
      {"_rels/.rels", kPackageRels},
      {"xl/workbook.xml",
       R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Players" sheetId="2" r:id="rId2"/><sheet name="Judges" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>排序</t></si><si><r><t>Wa</t></r><r><rPr><b/></rPr><t>ng</t></r><rPh sb="0" eb="1"><t>ワン</t></rPh></si><si><t xml:space="preserve">  </t></si><si><t>a_x000D_b &amp; &lt;c&gt;</t></si></sst>)"},
      {"xl/worksheets/sheet2.xml",
       R"(<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><x:sheetData><x:row r="1"><x:c r="A1" t="s"><x:v>0</x:v></x:c><x:c r="C1" t="inlineStr"><x:is><x:t>inline</x:t></x:is></x:c></x:row><x:row r="3"><x:c r="B3" t="s"><x:v>1</x:v></x:c><x:c r="AA3"><x:v>1.50</x:v></x:c></x:row><x:row r="4"><x:c r="A4" s="1"/></x:row></x:sheetData></x:worksheet>)"},
      {"xl/worksheets/sheet1.xml",
       R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row><c t="b"><v>1</v></c><c t="str"><f>A1</f><v>x</v></c><c t="s"><v>2</v></c><c t="s"><v>3</v></c></row><row><c t="e"><v>#DIV/0!</v></c><c t="s"><v>99</v></c></row></sheetData></worksheet>)"},
  });
}

TEST(XlsxReader, SheetsInWorkbookOrderWithGapsAndCellKinds) {
  auto sheets = ReadXlsx(HandMadeWorkbook());
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 2u);

  EXPECT_EQ((*sheets)[0].name, "Players");
  // AA is the 27th column, so the row needs 27 cells and the value from AA3 lands at index 26. B3
  // lands at index 1.
  std::vector<std::string> third(27);
  third[1] = "Wang";  // the phonetic guide is not part of the text
  third[26] = "1.50";  // column AA, the number as stored
  EXPECT_EQ((*sheets)[0].rows, (Rows{{"排序", "", "inline"}, {}, third}))
      << "row 2 is missing from the sheet and comes out empty; the trailing styled blank row is not shown";

  EXPECT_EQ((*sheets)[1].name, "Judges");
  // The formula cell shows its stored result x and not the formula, and _x000D_ decodes to a
  // carriage return. The last cell asks for shared string 99 where only 0 to 3 exist: that is no
  // error, and the row ends before it.
  EXPECT_EQ((*sheets)[1].rows, (Rows{{"TRUE", "x", "  ", "a\rb & <c>"}, {"#DIV/0!"}}));
}

TEST(XlsxRoundTrip, WriterOutputReadsBack) {
  const std::vector<std::string> titles{"排序", "评委名称", "分数", "通过", "时间"};
  const auto when = std::chrono::system_clock::from_time_t(1709618587);
  // The rows cover a value of every kind, a skipped first cell, a row with no cells and a blank
  // text between filled cells. Each gap must survive the trip, or later values would move to
  // another column or row.
  const std::vector<XlsxRow> rows{
      {std::int64_t{1}, std::string("Wang"), 85.5, true, when},
      {std::monostate{}, std::string("Li <&> \"quoted\"")},
      {},
      {std::int64_t{3}, std::string(""), 90.0, false},
  };
  auto bytes = ToExcel(titles, rows);
  ASSERT_TRUE(bytes) << bytes.error();
  auto sheets = ReadXlsx(*bytes);
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].name, "Sheet1");
  const auto& got = (*sheets)[0].rows;
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0], titles);
  ASSERT_EQ(got[1].size(), 5u);
  // The first four cells are compared as text, and the time is checked apart by its size.
  EXPECT_EQ(std::vector<std::string>(got[1].begin(), got[1].begin() + 4),
            (std::vector<std::string>{"1", "Wang", "85.5", "TRUE"}));
  // 1709618587 seconds are about 19787 days after 1970, and 1970 begins at day 25569, which gives
  // roughly 45356. The bound of 45000 leaves room for any time zone.
  EXPECT_GT(std::stod(got[1][4]), 45000.0) << "a date is stored as its day number";
  EXPECT_EQ(got[2], (std::vector<std::string>{"", "Li <&> \"quoted\""}));
  EXPECT_TRUE(got[3].empty());
  EXPECT_EQ(got[4], (std::vector<std::string>{"3", "", "90", "FALSE"}));

  // Cells are typed by kind: numbers are number cells, text is shared-string text, truth values booleans.
  const std::string sheet = ZipEntry(*bytes, "xl/worksheets/sheet1.xml");
  struct Cell {
    const char* ref;
    const char* type;  // nullptr: a number cell
  };
  // Row 1 holds the titles, so A2 to D2 are the integer, text, real number and truth value of the
  // first data row. C5 is the 90.0 in the fourth.
  for (const Cell c : {Cell{"A1", "s"}, Cell{"A2", nullptr}, Cell{"B2", "s"}, Cell{"C2", nullptr},
                       Cell{"D2", "b"}, Cell{"C5", nullptr}}) {
    SCOPED_TRACE(c.ref);
    std::smatch m;
    // Captures the attributes that follow the reference, so it relies on r being the first
    // attribute of the cell.
    ASSERT_TRUE(std::regex_search(sheet, m, std::regex(std::string("<c r=\"") + c.ref + "\"([^>]*)>")));
    const bool has_type = m[1].str().find(" t=\"") != std::string::npos;
    if (c.type) EXPECT_NE(m[1].str().find(std::string(" t=\"") + c.type + "\""), std::string::npos) << m[1];
    else EXPECT_FALSE(has_type) << m[1];
  }
}

TEST(XlsxRoundTrip, TitleRowAloneForATemplate) {
  auto bytes = ToExcel({"排序", "评委名称"}, std::vector<XlsxRow>{});
  ASSERT_TRUE(bytes) << bytes.error();
  auto sheets = ReadXlsx(*bytes);
  ASSERT_TRUE(sheets) << sheets.error();
  ASSERT_EQ(sheets->size(), 1u);
  EXPECT_EQ((*sheets)[0].name, "Sheet1");
  EXPECT_EQ((*sheets)[0].rows, (Rows{{"排序", "评委名称"}}));
}

// A record with fields that give a cell and fields that do not: eight fields make six columns,
// because the vector and the optional are passed over.
struct RankRow {
  std::string name;
  std::int64_t player_id = 0;
  std::vector<int> nested;  // no cell: the next field takes its column
  std::string img;
  double total = 0;
  int rank = 0;
  std::optional<std::int64_t> delete_time;  // no cell either
  bool present = false;
};
// The column code learns the fields from this list, so a field added to the struct has to be named
// here as well before it can appear.
BOOST_DESCRIBE_STRUCT(RankRow, (), (name, player_id, nested, img, total, rank, delete_time, present))

TEST(XlsxRoundTrip, DescribedRecordsDriveTheColumns) {
  const std::vector<RankRow> records{
      {"第一场", 12, {1, 2}, "upload/a.jpg", 92.25, 1, 5, true},
      {"第一场", 7, {}, "", 88, 2, std::nullopt, false},
  };
  // The first record has both its vector and its optional filled, which shows that they are
  // skipped by type and not for being empty.
  const auto row = RecordRow(records[0]);
  ASSERT_EQ(row.size(), 6u);
  EXPECT_TRUE(std::holds_alternative<std::string>(row[0]));
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(row[1]));
  // The image path has moved up into the place the vector left free.
  EXPECT_TRUE(std::holds_alternative<std::string>(row[2]));
  EXPECT_TRUE(std::holds_alternative<double>(row[3]));
  // The int rank is widened, as a row holds its integers as 64-bit values.
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(row[4]));
  EXPECT_TRUE(std::holds_alternative<bool>(row[5]));

  // One title for each of the six cells, in field order. The skipped fields get none.
  const std::vector<std::string> titles{"场次名称", "选手Id", "选手照片", "选手成绩", "选手排名", "在场"};
  const Rows expected{titles,
                      {"第一场", "12", "upload/a.jpg", "92.25", "1", "TRUE"},
                      {"第一场", "7", "", "88", "2", "FALSE"}};
  auto by_value = ToExcel(titles, records);
  ASSERT_TRUE(by_value) << by_value.error();
  auto read = ReadXlsx(*by_value);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)[0].rows, expected);

  // A list of pointers must give the same sheet as the records themselves. The pointers refer into
  // records, which stays unchanged while they are used.
  const std::vector<const RankRow*> pointers{&records[0], &records[1]};
  auto by_pointer = ToExcel(titles, pointers);
  ASSERT_TRUE(by_pointer) << by_pointer.error();
  auto read_again = ReadXlsx(*by_pointer);
  ASSERT_TRUE(read_again) << read_again.error();
  EXPECT_EQ((*read_again)[0].rows, expected);
}

TEST(XlsxReader, RefusesImplausibleDeclaredSizes) {
  auto workbook = ToExcel({"a"}, std::vector<XlsxRow>{{std::string(5000, 'x')}});
  ASSERT_TRUE(workbook);
  const std::string entry = "xl/worksheets/sheet1.xml";
  struct Case {
    const char* name;
    std::function<void(std::string&)> patch;
    XlsxLimits limits;
    const char* error_part;
  };
  // 2 MiB that deflate shrinks to a few kilobytes, so the archive is small while its content is
  // twice the 1 MiB limit set below.
  const std::string zeros(2 << 20, '\0');
  // The first case declares 2147483647 bytes. That ratio is impossible as well, but the error must
  // speak of the size. The second declares 2000 times the compressed size, while deflate reaches
  // only about 1032 to 1. The last declares 100 bytes for an entry that unpacks to more, which
  // shows only while the data is being read.
  const Case cases[] = {
      {"an entry declaring 2 GiB",
       [&](std::string& z) { PatchDeclaredSize(z, entry, 0x7fffffffu); }, {}, "too large"},
      {"a ratio deflate cannot reach",
       [&](std::string& z) { PatchDeclaredSize(z, entry, DeclaredCompressedSize(z, entry) * 2000); }, {},
       "implausible"},
      {"more than the total allows",
       [&](std::string& z) { z = BuildZip({{"_rels/.rels", kPackageRels}, {"xl/pad.bin", zeros}}); },
       XlsxLimits{.max_uncompressed = 1 << 20}, "too large"},
      {"data longer than declared",
       [&](std::string& z) { PatchDeclaredSize(z, entry, 100); }, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, because the patches change the bytes in place or replace them
    // altogether.
    std::string bytes = *workbook;
    c.patch(bytes);
    auto sheets = ReadXlsx(bytes, c.limits);
    ASSERT_FALSE(sheets);
    EXPECT_NE(sheets.error().find(c.error_part), std::string::npos) << sheets.error();
  }
}

TEST(XlsxReader, RowLimitCountsOnlyRowsWithTextAndRefusesEarly) {
  // Builds a workbook of one sheet with pared-down markup: no spreadsheet namespace, and
  // relationship types such as t/worksheet that share only their ending with the full ones. The
  // successful reads below show that this is enough.
  auto sheet = [](const std::string& sheet_xml, const std::string& strings_xml = "") {
    std::vector<std::pair<std::string, std::string>> entries = {
        {"_rels/.rels", kPackageRels},
        {"xl/workbook.xml",
         R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/>)"
         R"(<Relationship Id="rId2" Type="t/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {"xl/worksheets/sheet1.xml", sheet_xml}};
    // Without strings the relationships still name a sharedStrings.xml that the archive lacks, and
    // the reader has to accept that.
    if (!strings_xml.empty()) entries.push_back({"xl/sharedStrings.xml", strings_xml});
    return BuildZip(entries);
  };
  // An empty row far down is no row of the sheet as shown; a stray text there refuses the workbook.
  auto empty_far = ReadXlsx(sheet(R"(<worksheet><sheetData><row r="1"><c><v>1</v></c></row>)"
                                  R"(<row r="1048576"><c r="A1048576"/></row></sheetData></worksheet>)"),
                            XlsxLimits{.max_rows = 100});
  ASSERT_TRUE(empty_far) << empty_far.error();
  // The blank row at 1048576 is dropped with the other trailing blanks, so only row 1 counts
  // against the limit of 100.
  EXPECT_EQ((*empty_far)[0].rows.size(), 1u);
  auto stray = ReadXlsx(sheet(R"(<worksheet><sheetData><row r="1"><c><v>1</v></c></row>)"
                              R"(<row r="1048576"><c r="A1048576"><v>x</v></c></row></sheetData></worksheet>)"),
                        XlsxLimits{.max_rows = 100});
  // Only two rows hold text, yet the limit is exceeded: keeping the second in its place would take
  // more than a million empty rows before it.
  ASSERT_FALSE(stray);
  EXPECT_NE(stray.error().find("too many rows"), std::string::npos) << stray.error();

  // Shared strings: runs joined, phonetic guides left out, and their total text bounded.
  const std::string strings = R"(<sst><si><t>plain</t></si><si><r><t>ru</t></r><r><t>ns</t></r>)"
                              R"(<rPh><t>guide</t></rPh></si></sst>)";
  const std::string cells = R"(<worksheet><sheetData><row r="1"><c t="s"><v>0</v></c><c t="s"><v>1</v></c>)"
                            R"(</row></sheetData></worksheet>)";
  auto read = ReadXlsx(sheet(cells, strings));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ((*read)[0].rows[0], (std::vector<std::string>{"plain", "runs"}));
  // The texts are 5 and 4 bytes. Each fits within 6 alone, but together they make 9, so the limit
  // must apply to the sum.
  auto too_much = ReadXlsx(sheet(cells, strings), XlsxLimits{.max_shared_string_bytes = 6});
  ASSERT_FALSE(too_much);
  EXPECT_NE(too_much.error().find("shared strings"), std::string::npos) << too_much.error();
}

TEST(XlsxReader, GarbageIsAnErrorNeverACrash) {
  auto valid = ToExcel({"a", "b"}, std::vector<XlsxRow>{{std::int64_t{1}, std::string("x")}});
  ASSERT_TRUE(valid);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::string random(4000, '\0');
  for (auto& ch : random) ch = static_cast<char>(gen());
  auto sheet = [](const std::string& sheet_xml) {
    return BuildZip({{"_rels/.rels", kPackageRels},
                     {"xl/workbook.xml",
                      R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
                     {"xl/_rels/workbook.xml.rels",
                      R"(<Relationships><Relationship Id="rId1" Type="t/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
                     {"xl/worksheets/sheet1.xml", sheet_xml}});
  };
  struct Case {
    const char* name;
    std::string bytes;
    XlsxLimits limits;
  };
  // Cutting the workbook in half loses the ZIP directory, which sits at the end. XFD is column
  // 16384, so XFE is one too far, and a single cell at XFD already makes a row wider than the
  // budget of 1000. Rows run from 1 to 1048576, and both neighbours of that range are refused. In
  // the document type case b stands for ten times a, so a few characters grow to 100, and further
  // levels would multiply again.
  const Case cases[] = {
      {"empty input", "", {}},
      {"plain text", "not a spreadsheet", {}},
      {"random bytes", random, {}},
      {"truncated workbook", valid->substr(0, valid->size() / 2), {}},
      {"zip without a workbook", BuildZip({{"hello.txt", "hi"}}), {}},
      {"workbook without sheets",
       BuildZip({{"_rels/.rels", kPackageRels}, {"xl/workbook.xml", "<workbook><sheets/></workbook>"}}), {}},
      {"sheet part missing",
       BuildZip({{"_rels/.rels", kPackageRels},
                 {"xl/workbook.xml", R"(<workbook><sheets><sheet name="S" sheetId="9"/></sheets></workbook>)"}}),
       {}},
      {"malformed sheet XML", sheet("<worksheet><sheetData><row><c>"), {}},
      {"column beyond XFD", sheet(R"(<worksheet><sheetData><row r="1"><c r="XFE1"><v>1</v></c></row></sheetData></worksheet>)"), {}},
      {"row zero", sheet(R"(<worksheet><sheetData><row r="0"><c><v>1</v></c></row></sheetData></worksheet>)"), {}},
      {"row beyond the last", sheet(R"(<worksheet><sheetData><row r="1048577"><c><v>1</v></c></row></sheetData></worksheet>)"), {}},
      {"too many cells for the budget",
       sheet(R"(<worksheet><sheetData><row r="1"><c r="XFD1"><v>1</v></c></row></sheetData></worksheet>)"),
       XlsxLimits{.max_cells = 1000}},
      {"text below the row limit",
       sheet(R"(<worksheet><sheetData><row r="1"><c><v>1</v></c></row><row r="11"><c><v>x</v></c></row></sheetData></worksheet>)"),
       XlsxLimits{.max_rows = 10}},
      {"entities declared in a document type",
       sheet(R"(<!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">]>)"
             R"(<worksheet><sheetData><row r="1"><c t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>)"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheets = ReadXlsx(c.bytes, c.limits);
    EXPECT_FALSE(sheets);
    // The check above does not stop the loop, so the remaining cases still run. Asking for the
    // error is valid only when the read has failed.
    if (!sheets) {
      EXPECT_FALSE(sheets.error().empty());
    }
  }
  auto missing = ReadXlsxFile("no/such/file.xlsx");
  ASSERT_FALSE(missing);
  // The message must carry the path, so that the user can tell which file could not be read.
  EXPECT_NE(missing.error().find("no/such/file.xlsx"), std::string::npos);
}

}  // namespace
}  // namespace grade
