// The API description document: a registry of documented routes, filled where routes are registered,
// written out as a Swagger 2.0 JSON document.
#pragma once

#include <string>
#include <vector>

namespace grade::http {

struct SwaggerSpec {
  std::string version;
  std::string host;  // empty: the viewer uses the host that served the document
  std::string base_path;
  std::vector<std::string> schemes;
  std::string title;
  std::string description;
};

extern const SwaggerSpec SwaggerInfo;

struct ApiParam {
  std::string name;
  std::string in;  // "query", "formData", "path", "header"
  bool required = false;
  std::string description;
  std::string type = "string";  // "string", "integer", "file", ...
};

struct ApiRoute {
  std::string path;  // relative to SwaggerInfo.base_path, for example "/manage/grade/active/getList"
  std::string summary;
  std::vector<ApiParam> params;
  std::vector<std::string> methods = {"get", "post"};  // lower case
  std::string tag;  // empty: the path segment before the last one ("active")
  std::string produces = "application/json";
};

// Adds a route's entry, replacing an earlier one of the same path. Safe to call from any thread.
void AddApiDoc(ApiRoute route);

// The document as JSON text, with the routes in path order.
std::string ReadDoc();

}  // namespace grade::http
