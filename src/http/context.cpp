/*
 * Splits the request target once at construction, parses the body as a form when a field or file
 * is first asked for, and holds the reply until it is taken. Text replies have a slot of their own
 * and can leave as ready bytes; TakeReply hands out either kind.
 */
#include "http/context.hpp"

#include <boost/beast/http/string_body.hpp>

namespace grade::http {

Context::Context(Request& req) : Context(req, HeadOf(req, {})) {}

// Keeps a reference to the request, which must outlive the context. For "/a?x=1" the path is "/a"
// and "x=1" is parsed at once; without a question mark the whole target is the path.
Context::Context(Request& req, RequestHead head) : req_(req), head_(std::move(head)) {
  const std::string_view target = req_.target();
  const std::size_t question = target.find('?');
  path_ = std::string(target.substr(0, question));
  if (question != std::string_view::npos) query_ = ParseUrlEncoded(target.substr(question + 1));
}

std::string Context::Query(std::string_view key) const {
  for (const auto& [name, value] : query_)
    if (name == key) return value;
  return {};
}

// The parsed form is kept, so pointers returned by File stay valid as long as the context.
const FormData& Context::Forms() {
  if (!form_) form_ = ParseForm(req_);
  return *form_;
}

std::string Context::Form(std::string_view key) {
  for (const auto& [name, value] : Forms().fields)
    if (name == key) return value;
  return {};
}

const FormFile* Context::File(std::string_view key) {
  for (const auto& file : Forms().files)
    if (file.field == key) return &file;
  return nullptr;
}

std::optional<bhttp::message_generator> Context::TakeReply() {
  if (text_reply_) {
    bhttp::message_generator generator(std::move(*text_reply_));
    // Moving from an optional leaves it engaged, so without the reset HasReply would still answer
    // true.
    text_reply_.reset();
    return generator;
  }
  return std::exchange(reply_, std::nullopt);
}

// A reply of another kind stays in its slot for TakeReply. Content-Length is among the fields
// already, set by Reply.
std::optional<std::string> Context::TakeTextReplyWire() {
  if (!text_reply_) return std::nullopt;
  auto& res = *text_reply_;
  std::string wire;
  wire.reserve(128 + res.body().size());
  wire += res.version() == 10 ? "HTTP/1.0 " : "HTTP/1.1 ";
  wire += std::to_string(res.result_int());
  wire += ' ';
  wire += res.reason();
  wire += "\r\n";
  for (const auto& field : res.base()) {
    wire += field.name_string();
    wire += ": ";
    wire += field.value();
    wire += "\r\n";
  }
  wire += "\r\n";
  wire += res.body();
  text_reply_.reset();
  return wire;
}

void Context::ReplyText(std::string body, std::string_view content_type, bhttp::status status) {
  bhttp::response<bhttp::string_body> res{status, req_.version()};
  res.set(bhttp::field::content_type, content_type);
  // The body must be in place before Reply, which computes the length from it.
  res.body() = std::move(body);
  Reply(std::move(res));
}

void Context::ReplyEmpty(bhttp::status status) {
  Reply(bhttp::response<bhttp::string_body>{status, req_.version()});
}

}  // namespace grade::http
