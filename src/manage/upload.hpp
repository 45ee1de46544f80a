// The picture library: uploaded pictures of the whole installation. Its list (newest first, one page, with
// the count of all) is the shared record shape (routes.cpp).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Upload {
  // Stores the multipart field "img" in the upload folder and records it.
  static void Img(http::Context& ctx);
  // Removes the record; the file stays, as records elsewhere may still show it.
  static void Del(http::Context& ctx);
};

}  // namespace grade::manage
