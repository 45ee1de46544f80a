// Spreadsheet writing: one sheet "Sheet1", a title row, then one row per record.
#pragma once

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <boost/system/result.hpp>

#include <chrono>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace grade {

// One cell: blank, text, number (integer or real), truth value or date-time (written in local time).
using XlsxCell = std::variant<std::monostate, std::string, std::int64_t, double, bool,
                              std::chrono::system_clock::time_point>;
using XlsxRow = std::vector<XlsxCell>;

// The workbook's bytes: row 1 the titles as text, then the rows in order. With no rows it holds the title
// row alone (import templates). number_format, when given, is the display format of real-number cells.
[[nodiscard]] boost::system::result<std::string, std::string> ToExcel(const std::vector<std::string>& titles,
                                                                      const std::vector<XlsxRow>& rows,
                                                                      std::string_view number_format = {});

// One named sheet of a workbook with several: titles, rows, and the display format of its real-number cells
// (for example "0.00"; empty: the spreadsheet's general format). Dates show as "yyyy-mm-dd hh:mm:ss".
struct XlsxBookSheet {
  std::string name;
  std::vector<std::string> titles;
  std::vector<XlsxRow> rows;
  std::string number_format;
};

// A workbook of the sheets in order; the titles row stays in view while scrolling.
[[nodiscard]] boost::system::result<std::string, std::string> ToExcelBook(const std::vector<XlsxBookSheet>& sheets);

namespace detail {

template <class T>
std::optional<XlsxCell> XlsxFieldCell(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return XlsxCell{v};
  } else if constexpr (std::is_integral_v<T>) {
    return XlsxCell{static_cast<std::int64_t>(v)};
  } else if constexpr (std::is_floating_point_v<T>) {
    return XlsxCell{static_cast<double>(v)};
  } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
    return XlsxCell{std::string(std::string_view(v))};
  } else if constexpr (requires { requires std::same_as<typename T::clock, std::chrono::system_clock>; }) {
    return XlsxCell{std::chrono::time_point_cast<std::chrono::system_clock::duration>(v)};
  } else {
    return std::nullopt;  // nested records, containers, optionals: no cell
  }
}

}  // namespace detail

template <class T>
concept XlsxRecord = boost::describe::has_describe_members<T>::value;

// A described record as a row: its public fields in declaration order. Text, integer, real, truth-value and
// time fields become cells; a field of any other kind makes no cell and the next field takes its column.
template <XlsxRecord Record>
XlsxRow RecordRow(const Record& record) {
  XlsxRow row;
  using Members = boost::describe::describe_members<Record, boost::describe::mod_public>;
  boost::mp11::mp_for_each<Members>([&](auto member) {
    if (auto cell = detail::XlsxFieldCell(record.*member.pointer)) row.push_back(std::move(*cell));
  });
  return row;
}

// ToExcel over records (or pointers to records), each written with RecordRow.
template <std::ranges::input_range Records>
  requires XlsxRecord<std::remove_cvref_t<std::ranges::range_value_t<Records>>> ||
           (std::is_pointer_v<std::ranges::range_value_t<Records>> &&
            XlsxRecord<std::remove_cvref_t<std::remove_pointer_t<std::ranges::range_value_t<Records>>>>)
[[nodiscard]] boost::system::result<std::string, std::string> ToExcel(const std::vector<std::string>& titles,
                                                                      const Records& records) {
  std::vector<XlsxRow> rows;
  for (const auto& record : records) {
    if constexpr (std::is_pointer_v<std::remove_cvref_t<decltype(record)>>) rows.push_back(RecordRow(*record));
    else rows.push_back(RecordRow(record));
  }
  return ToExcel(titles, rows);
}

}  // namespace grade
