// Form bodies: application/x-www-form-urlencoded and multipart/form-data.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/request.hpp"

namespace grade::http {

struct FormFile {
  std::string field;
  std::string filename;
  std::string content_type;
  std::string data;
};

struct FormData {
  std::vector<std::pair<std::string, std::string>> fields;  // in body order
  std::vector<FormFile> files;
};

// Pairs of a URL query or URL-encoded body in order, percent-decoded with "+" as a space. A pair with a
// broken escape is skipped; the others still count.
std::vector<std::pair<std::string, std::string>> ParseUrlEncoded(std::string_view text);

// Parses the body by its content type; any other content type, or a malformed body, gives no fields.
FormData ParseForm(const Request& req);

}  // namespace grade::http
