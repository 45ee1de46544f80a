// What a request handler receives: the request, lazily parsed query and form, and the reply slot.
#pragma once

#include <boost/beast/http/message_generator.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/json/value.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "http/form.hpp"
#include "http/request.hpp"

namespace grade::http {

class Context {
 public:
  // The head read from the request, with no peer address.
  explicit Context(Request& req);
  Context(Request& req, RequestHead head);

  const Request& Req() const { return req_; }
  // The peer's address as text ("127.0.0.1", "::1"); empty when unknown.
  const std::string& RemoteAddress() const { return head_.address; }
  // What the access rules read of the request: the peer and the headers, taken when the head arrived.
  const RequestHead& Head() const { return head_; }

  // The target's path, percent-decoding left to the route (routes match the raw path).
  std::string_view Path() const { return path_; }
  // First value of a URL query parameter (decoded; "+" reads as a space); empty when absent.
  std::string Query(std::string_view key) const;
  // First value of a form field of a URL-encoded or multipart body; empty when absent.
  std::string Form(std::string_view key);
  // First file part of a multipart body with that field name; null when absent.
  const FormFile* File(std::string_view key);
  std::string_view Body() const { return req_.body(); }

  // The reply; a handler that sets none is answered 200 with an empty body.
  template <class Body>
  void Reply(bhttp::response<Body>&& res) {
    for (const auto& [name, value] : extra_headers) res.set(name, value);
    res.keep_alive(req_.keep_alive());
    // A HEAD answer states the length of the body it does not carry.
    if (!res.has_content_length()) res.prepare_payload();
    status_ = res.result_int();
    if constexpr (std::is_same_v<Body, bhttp::string_body>) {
      text_reply_.emplace(std::move(res));
      reply_.reset();
    } else {
      reply_.emplace(std::move(res));
      text_reply_.reset();
    }
  }
  bool HasReply() const { return reply_.has_value() || text_reply_.has_value(); }
  unsigned Status() const { return status_; }
  // The reply as a generator, whatever its body.
  std::optional<bhttp::message_generator> TakeReply();
  // A reply with a text body as its bytes on the wire, written in one piece; nothing for other replies.
  std::optional<std::string> TakeTextReplyWire();

  // Plain reply with a body and content type, status 200 unless given.
  void ReplyText(std::string body, std::string_view content_type, bhttp::status status = bhttp::status::ok);
  void ReplyEmpty(bhttp::status status);

  // A reply made later, off the handler's thread (slow work such as hashing a passphrase never holds a
  // server thread): the handler takes a Later with Defer() and returns; the connection writes nothing
  // and reads nothing more until the Later is called, once and from any thread, with the step that
  // makes the reply, which then runs with this context on the connection's strand. A Later dropped
  // without being called closes the connection. Defer() answers an empty Later where the request cannot
  // wait (a context made outside the server): the handler answers at once then.
  using Step = std::function<void(Context&)>;
  using Later = std::function<void(Step)>;
  Later Defer() {
    if (later_) deferred_ = true;
    return std::exchange(later_, nullptr);
  }
  bool Deferred() const { return deferred_; }
  // Set by the server for each request.
  void AllowDefer(Later later) { later_ = std::move(later); }

  // Headers the layers add to whatever reply the handler makes (cross-origin headers).
  std::vector<std::pair<std::string, std::string>> extra_headers;
  // Values the layers attach to the request (the session's, the current user).
  std::map<std::string, std::string, std::less<>> values;

 private:
  const FormData& Forms();

  Request& req_;

  RequestHead head_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> query_;
  std::optional<FormData> form_;
  std::optional<bhttp::message_generator> reply_;
  // Most replies carry a text body: they skip the generic serializer, whose buffer sequences cost more
  // than the whole rest of a small request.
  std::optional<bhttp::response<bhttp::string_body>> text_reply_;
  unsigned status_ = 0;
  Later later_;
  bool deferred_ = false;
};

}  // namespace grade::http
