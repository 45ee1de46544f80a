// The API document viewer under "/swagger/": the document itself and the viewer's files.
#pragma once

#include <filesystem>

#include "http/route_table.hpp"

namespace grade::http {

inline constexpr std::string_view kSwaggerPrefix = "/swagger/";

// "/swagger/doc.json" answers ReadDoc(); "/swagger/" the viewer page; anything else a file of folder
// (made absolute now, against the working directory), never a listing; the rest 404.
void RegisterSwagger(RouteTable& routes, const std::filesystem::path& folder = "swagger");

}  // namespace grade::http
