// The picture library: uploaded pictures of the whole installation.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Upload {
  // Stores the multipart field "img" in the upload folder and records it.
  static void Img(http::Context& ctx);
  // Newest first, one page, with the count of all.
  static void GetList(http::Context& ctx);
  // Removes the record; the file stays, as records elsewhere may still show it.
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
