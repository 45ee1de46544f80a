#include "manage/active.hpp"

namespace grade::manage {

void Active::Html(http::Context& ctx) {
  ctx.ReplyText("<html><h1>hello world</h1></html>", "text/html; charset=utf-8");
}

}  // namespace grade::manage
