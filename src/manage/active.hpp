// Activity endpoints: list, recycle bin, detail, create, edit, picture.
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct Active {
  static void GetList(http::Context& ctx);
  static void GetRecycle(http::Context& ctx);
  static void PopRecycle(http::Context& ctx);
  static void Detail(http::Context& ctx);
  static void Create(http::Context& ctx);
  static void Edit(http::Context& ctx);
  static void Del(http::Context& ctx);
  static void UploadImg(http::Context& ctx);
  // A fixed page, outside the reply envelope.
  static void Html(http::Context& ctx);
};

}  // namespace grade::manage
