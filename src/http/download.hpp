// Downloads of bytes made in memory: spreadsheets, database copies.
#pragma once

#include <string>
#include <string_view>

#include "http/request.hpp"
#include "http/static_files.hpp"

namespace grade::http {

class Context;

inline constexpr std::string_view kXlsxContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

// Sends workbook bytes as the attachment tag + ".xlsx" (the UTF-8 name as is), answering byte ranges and
// conditional requests like any file; the current time is the modification time.
void ResponseXls(Context& ctx, std::string bytes, std::string_view tag);
// Any bytes as an attachment of that file name and content type, under the same rules.
void ResponseFile(Context& ctx, std::string bytes, std::string_view file_name, std::string_view content_type);
StaticResult XlsDownload(const Request& req, std::string bytes, std::string_view tag);

}  // namespace grade::http
