// Form bodies: application/x-www-form-urlencoded and multipart/form-data.
#pragma once

#include <string>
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

// Parses the body by its content type; any other content type, or a malformed body, gives no fields.
FormData ParseForm(const Request& req);

}  // namespace grade::http
