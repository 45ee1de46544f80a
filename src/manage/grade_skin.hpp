// Appearance endpoints: the four pages' looks of an activity, chosen by cate ("1" big-screen scoring page,
// "2" big-screen ranking, "3" judge scoring page, "4" judge ranking).
#pragma once

#include "http/context.hpp"

namespace grade::manage {

struct GradeSkin {
  // The record of cate, created with the defaults at the first read; null for any other cate.
  static void Detail(http::Context& ctx);
  // Updates the record of cate; the judge terminals reload after an edit of their pages.
  static void Edit(http::Context& ctx);
};

}  // namespace grade::manage
