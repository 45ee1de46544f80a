// Management API calls for end-to-end tests: plain or encrypted mode, multipart uploads, reply parsing.
#pragma once

#include <boost/json/value.hpp>

#include <string>
#include <utility>
#include <vector>

#include "support/clients.hpp"

namespace grade::test {

using Params = std::vector<std::pair<std::string, std::string>>;

// The encrypted request mode with the default shared key: AES-128-CBC, IV = key, PKCS#7, Base64.
// Written here independently of the server's code, so that the tests check the wire format.
inline constexpr const char* kParamsKey = "grade-params-key";
std::string EncryptParams(const std::string& plain);
// Empty when the text is not a valid cipher text.
std::string DecryptReply(const std::string& base64);

// A multipart/form-data body with text fields and one file part.
struct Multipart {
  std::string content_type;
  std::string body;
};
Multipart MultipartBody(const Params& fields, const std::string& file_field, const std::string& file_name,
                        const std::string& file_bytes);

enum class Mode { kPlain, kEncrypted };

// Calls one management route and parses the reply envelope. Plain mode: GET with the URL query.
// Encrypted mode: the parameters as one JSON object of strings, encrypted, sent as "params" both in the URL
// query (read by the URL readers) and in a form body (read by the body readers); the reply is decrypted.
// Throws std::runtime_error when the reply is not the envelope (also naming the status and body).
boost::json::object Call(unsigned short port, Mode mode, const std::string& route, const Params& params = {});

// Uploads a file to a management route in a multipart body; the parameters go in the URL query (encrypted
// as "params" in encrypted mode). An empty file_field sends a body without a file part.
boost::json::object CallUpload(unsigned short port, Mode mode, const std::string& route, const Params& query,
                               const std::string& file_name, const std::string& bytes,
                               const std::string& file_field = "file");

// Shorthands on a reply envelope.
std::int64_t Code(const boost::json::object& reply);
std::string Msg(const boost::json::object& reply);
// A member of an object-valued "data" as text (strings as they are, numbers in decimal).
std::string DataText(const boost::json::object& reply, const std::string& key);
std::string Text(const boost::json::value& value);

}  // namespace grade::test
