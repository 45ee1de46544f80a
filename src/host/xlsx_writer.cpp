/*
 * Turns title lists and rows of typed cells into the bytes of an .xlsx workbook by way of a
 * temporary file. ToExcel builds one sheet and ToExcelBook several; both create the workbook on a
 * fresh path, fill it through WriteSheet and hand it to Finish. One lxw_error value travels
 * through these steps and keeps the first failure, so Finish can still close the workbook and
 * delete the file before it reports that failure instead of bytes.
 */
#include "host/xlsx_writer.hpp"

#include <spdlog/details/os.h>
#include <xlsxwriter.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace grade {
namespace fs = std::filesystem;

namespace {

// A text cell holds at most 32767 characters; longer text is cut at a character boundary.
std::string CellText(const std::string& text) {
  constexpr std::size_t kMaxChars = 32767;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // UTF-8 continuation bytes look like 10xxxxxx, so only bytes that start a character are
    // counted. When character 32768 starts at byte i, the first i bytes hold exactly 32767
    // characters: plain ASCII is cut at byte 32767, text of three-byte characters at byte 98301.
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80 && chars++ == kMaxChars) return text.substr(0, i);
  }
  return text;
}

// libxlsxwriter writes files only: each workbook gets its own temporary file, removed afterwards.
fs::path TempWorkbookPath() {
  static std::atomic<std::uint64_t> counter{0};
  // Drawn once per process, so that processes sharing a temporary directory get different names;
  // the atomic counter separates calls and threads within one process.
  static const std::uint64_t salt = std::random_device{}();
  std::error_code ec;
  auto dir = fs::temp_directory_path(ec);
  if (ec) dir = ".";
  return dir / ("grade-xlsx-" + std::to_string(salt) + "-" + std::to_string(counter.fetch_add(1)) + ".xlsx");
}

lxw_datetime LocalDateTime(std::chrono::system_clock::time_point t) {
  const auto secs = std::chrono::system_clock::to_time_t(t);
  const std::tm tm = spdlog::details::os::localtime(secs);
  const auto frac = t - std::chrono::system_clock::from_time_t(secs);
  lxw_datetime dt{};
  // std::tm counts years from 1900 and months from 0, while lxw_datetime takes them as written:
  // March 2024 arrives as 124 and 2 and leaves as 2024 and 3.
  dt.year = tm.tm_year + 1900;
  dt.month = tm.tm_mon + 1;
  dt.day = tm.tm_mday;
  dt.hour = tm.tm_hour;
  dt.min = tm.tm_min;
  dt.sec = tm.tm_sec + std::chrono::duration<double>(frac).count();
  return dt;
}

// Writes the title row and the rows into one sheet; the first error is kept in error.
void WriteSheet(lxw_worksheet* sheet, const std::vector<std::string>& titles, const std::vector<XlsxRow>& rows,
                lxw_format* date_format, lxw_format* number_format, lxw_error& error) {
  auto keep_first = [&](lxw_error e) {
    if (error == LXW_NO_ERROR) error = e;
  };
  // Titles are all attempted even after an error, whereas the loop over rows checks error before
  // each new row.
  for (std::size_t col = 0; col < titles.size(); ++col) {
    keep_first(worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(col), CellText(titles[col]).c_str(), nullptr));
  }
  for (std::size_t r = 0; r < rows.size() && error == LXW_NO_ERROR; ++r) {
    // The titles occupy row 0, so record r lands in row r + 1. With LXW_ROW_MAX at 1048576, at
    // most 1048575 records fit; one more fails the whole workbook rather than being dropped
    // silently.
    if (r + 1 >= LXW_ROW_MAX) {
      keep_first(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE);
      break;
    }
    const auto row = static_cast<lxw_row_t>(r + 1);
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      std::visit(
          [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // std::monostate matches none of the branches, so a blank cell writes nothing, just
            // like an empty string.
            if constexpr (std::is_same_v<V, std::string>) {
              if (!v.empty()) keep_first(worksheet_write_string(sheet, row, col, CellText(v).c_str(), nullptr));
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
              // No format is passed here: number_format applies to double cells only, so a count
              // does not show as "3.00".
              keep_first(worksheet_write_number(sheet, row, col, static_cast<double>(v), nullptr));
            } else if constexpr (std::is_same_v<V, double>) {
              // A spreadsheet has no NaN or infinity: such a value leaves the cell blank.
              if (std::isfinite(v)) keep_first(worksheet_write_number(sheet, row, col, v, number_format));
            } else if constexpr (std::is_same_v<V, bool>) {
              keep_first(worksheet_write_boolean(sheet, row, col, v ? 1 : 0, nullptr));
            } else if constexpr (std::is_same_v<V, std::chrono::system_clock::time_point>) {
              lxw_datetime dt = LocalDateTime(v);
              // Dates are stored as plain serial numbers; without date_format the cell would show
              // that number.
              keep_first(worksheet_write_datetime(sheet, row, col, &dt, date_format));
            }
          },
          rows[r][c]);
    }
  }
}

// Closes the workbook (which frees it whatever happened) and reads its file back.
boost::system::result<std::string, std::string> Finish(lxw_workbook* workbook, const fs::path& path,
                                                       lxw_error error) {
  // Closing is what writes the file, so it must come before the read. The sheet and format
  // pointers are invalid from here on.
  const lxw_error closed = workbook_close(workbook);
  if (error == LXW_NO_ERROR) error = closed;
  std::string bytes;
  if (error == LXW_NO_ERROR) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that could not be opened sets the fail bit without the end-of-file bit, which tells
    // it apart from one read to its end.
    if (!in && !in.eof()) error = LXW_ERROR_CREATING_TMPFILE;
  }
  std::error_code ignored;
  // Runs before both error returns, so a failed workbook leaves no file behind either; a failed
  // removal does not change the result.
  fs::remove(path, ignored);
  if (error != LXW_NO_ERROR) return {boost::system::in_place_error, std::string("workbook: ") + lxw_strerror(error)};
  if (bytes.empty()) return {boost::system::in_place_error, "workbook: empty output"};
  return {boost::system::in_place_value, std::move(bytes)};
}

}  // namespace

boost::system::result<std::string, std::string> ToExcel(const std::vector<std::string>& titles,
                                                        const std::vector<XlsxRow>& rows,
                                                        std::string_view number_format) {
  const fs::path path = TempWorkbookPath();
  const std::string path_text = path.string();
  lxw_workbook* workbook = workbook_new(path_text.c_str());
  if (!workbook) return {boost::system::in_place_error, "workbook: out of memory"};
  lxw_error error = LXW_NO_ERROR;
  lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Sheet1");
  lxw_format* date_format = workbook_add_format(workbook);
  format_set_num_format(date_format, "yyyy-mm-dd hh:mm:ss");
  lxw_format* numbers = nullptr;
  if (!number_format.empty()) {
    numbers = workbook_add_format(workbook);
    // A string_view need not end in a zero byte, which the C function relies on, hence the
    // temporary std::string.
    format_set_num_format(numbers, std::string(number_format).c_str());
  }
  WriteSheet(sheet, titles, rows, date_format, numbers, error);
  return Finish(workbook, path, error);
}

boost::system::result<std::string, std::string> ToExcelBook(const std::vector<XlsxBookSheet>& sheets) {
  const fs::path path = TempWorkbookPath();
  const std::string path_text = path.string();
  lxw_workbook* workbook = workbook_new(path_text.c_str());
  if (!workbook) return {boost::system::in_place_error, "workbook: out of memory"};
  lxw_error error = LXW_NO_ERROR;
  lxw_format* date_format = workbook_add_format(workbook);
  format_set_num_format(date_format, "yyyy-mm-dd hh:mm:ss");
  for (const auto& s : sheets) {
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, s.name.c_str());
    if (!sheet) {
      // Leaving the loop rather than returning lets Finish free the workbook and remove its file.
      if (error == LXW_NO_ERROR) error = LXW_ERROR_SHEETNAME_ALREADY_USED;
      break;
    }
    lxw_format* number_format = nullptr;
    if (!s.number_format.empty()) {
      number_format = workbook_add_format(workbook);
      format_set_num_format(number_format, s.number_format.c_str());
    }
    // Row 1 and column 0 are the first that scroll, so only the titles stay fixed.
    worksheet_freeze_panes(sheet, 1, 0);
    // Wide enough for a date or a name; narrow numbers stay readable too.
    worksheet_set_column(sheet, 0, static_cast<lxw_col_t>(s.titles.empty() ? 0 : s.titles.size() - 1), 14, nullptr);
    // error carries over between sheets: once it is set, later sheets get their titles but no
    // rows, and Finish discards the result.
    WriteSheet(sheet, s.titles, s.rows, date_format, number_format, error);
  }
  return Finish(workbook, path, error);
}

}  // namespace grade
