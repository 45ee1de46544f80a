// Standard content serving: files below a root folder, and in-memory bytes, with content types, HEAD,
// byte ranges and conditional requests.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/optional/optional.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "http/request.hpp"

namespace grade::http {

class Context;

// Streams bytes [offset, offset + length) of an open file, so that neither whole files nor ranges are
// read into memory.
struct FileSpanBody {
  struct value_type {
    boost::beast::file file;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };

  static std::uint64_t size(const value_type& body) { return body.length; }

  class writer {
   public:
    using const_buffers_type = boost::asio::const_buffer;

    template <bool isRequest, class Fields>
    writer(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body), remain_(body.length) {}

    void init(boost::beast::error_code& ec) { body_.file.seek(body_.offset, ec); }

    boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
      ec = {};
      if (remain_ == 0) return boost::none;
      auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, sizeof buf_));
      auto got = body_.file.read(buf_, want, ec);
      if (ec) return boost::none;
      if (got == 0) {  // the file shrank after its size was taken
        ec = bhttp::error::short_read;
        return boost::none;
      }
      remain_ -= got;
      return std::pair{const_buffers_type(buf_, got), remain_ > 0};
    }

   private:
    value_type& body_;
    std::uint64_t remain_;
    char buf_[32 * 1024];
  };
};

// A prepared answer: text (listings, errors, in-memory downloads), a file span, or headers only (HEAD,
// 304, 416, redirects).
using StaticResult = std::variant<bhttp::response<bhttp::string_body>, bhttp::response<FileSpanBody>,
                                  bhttp::response<bhttp::empty_body>>;

// What is known of an entity before its bytes are sent: enough to answer ranges and conditions.
struct EntityInfo {
  std::uint64_t size = 0;
  std::chrono::system_clock::time_point modified;
  std::string etag;  // quoted entity tag; empty for none
  std::string content_type;
};

// How to answer a GET or HEAD of an entity: status and headers, and which bytes go out. No bytes go out
// for HEAD, 304, 412 and 416.
struct ContentPlan {
  bhttp::response_header<> header;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool send_body = false;
};

// Applies If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since, Range and If-Range. A Range
// of several parts is answered with the whole entity.
ContentPlan PlanContent(const Request& req, const EntityInfo& entity);

// Answers in-memory bytes under the rules of PlanContent.
StaticResult ServeBytes(const Request& req, std::string bytes, const EntityInfo& entity);

struct StaticOptions {
  // A directory answers an HTML list of its entries (a path without its trailing slash is redirected
  // to it); otherwise directories answer 404.
  bool list_directories = false;
  // Files that anyone could have uploaded: only a recognised image (by its first bytes, whatever its
  // name) is served as what it is; everything else is an attachment of no particular type. Every answer
  // carries a policy that lets nothing in it run, so an uploaded page or SVG never acts on our origin.
  bool untrusted = false;
};

// The content type of an image format that uploads may be shown as, recognised by its first bytes
// (PNG, JPEG, GIF, WebP, BMP, ICO); empty for anything else. SVG is not among them: it can hold script.
std::string_view ImageTypeOf(std::string_view head);

// Answers the file at rel_path below root. rel_path is the raw (still percent-encoded) rest of the request
// path. Nothing outside root is ever read: dot segments, encoded slashes, backslashes, NUL, drive names,
// absolute paths and symbolic links anywhere below root answer 404, as do missing files.
StaticResult ServeFile(const Request& req, const std::filesystem::path& root, std::string_view rel_path,
                       const StaticOptions& options = {});
void ServeFile(Context& ctx, const std::filesystem::path& root, std::string_view rel_path,
               const StaticOptions& options = {});

// Puts a prepared answer into the context's reply slot.
void ReplyResult(Context& ctx, StaticResult&& result);

// Content type by file extension (case-insensitive); application/octet-stream when unknown.
std::string_view ContentTypeFor(const std::filesystem::path& file);

// IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), the form of Last-Modified and the conditional headers.
std::string HttpDate(std::chrono::system_clock::time_point when);
std::optional<std::chrono::system_clock::time_point> ParseHttpDate(std::string_view text);

}  // namespace grade::http
