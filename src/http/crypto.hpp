// The cipher of the encrypted request mode: AES-128-CBC, IV = key, PKCS#7, standard Base64.
#pragma once

#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace grade::http {

std::string PKCS5Padding(std::string_view plain, std::size_t block_size);
boost::system::result<std::string> AesEncrypt(std::string_view plain, std::string_view key);
// An empty key selects the shared key (the GRADE_PARAMS_KEY setting).
boost::system::result<std::string> AesDecrypt(std::string_view base64, std::string_view key);
std::string Base64Encode(std::string_view bytes);
boost::system::result<std::string> Base64Decode(std::string_view text);

}  // namespace grade::http
