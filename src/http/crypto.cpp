/*
 * Turns text into AES-128-CBC ciphertext and back, and converts bytes to and from Base64. Both
 * directions go through one CBC routine that takes whole blocks only, so padding is added before
 * encryption and removed after decryption. Encryption returns raw bytes while decryption expects
 * Base64 text, so a round trip needs the encoder in between.
 */
#include "http/crypto.hpp"

#include <openssl/evp.h>

#include <climits>
#include <memory>
#include <system_error>

#include "host/settings.hpp"

namespace grade::http {
namespace {

constexpr std::size_t kBlock = 16;
// OpenSSL counts in int; bodies are far smaller than this.
constexpr std::size_t kMaxBytes = INT_MAX / 2;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

boost::system::error_code Failed() { return make_error_code(std::errc::invalid_argument); }

const unsigned char* Bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// One CBC pass without OpenSSL's own padding (the callers pad and unpad); the key is also the IV.
boost::system::result<std::string> Cbc(std::string_view input, std::string_view key, bool encrypt) {
  // The size cap keeps the cast to int below from overflowing.
  if (key.size() != kBlock || input.size() % kBlock != 0 || input.size() > kMaxBytes) return Failed();
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx ||
      EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, Bytes(key), Bytes(key), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1)
    return Failed();
  std::string out(input.size() + kBlock, '\0');
  int written = 0;
  int final_written = 0;
  if (EVP_CipherUpdate(ctx.get(), Bytes(out), &written, Bytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), Bytes(out) + written, &final_written) != 1)
    return Failed();
  out.resize(static_cast<std::size_t>(written + final_written));
  return out;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

}  // namespace

std::string PKCS5Padding(std::string_view plain, std::size_t block_size) {
  std::string out(plain);
  if (block_size == 0 || block_size > 255) return out;
  // Text that ends on a block boundary gets a whole extra block, so the last byte is a pad count
  // either way: with blocks of 16, 5 bytes get 11 bytes of value 11, and 16 bytes get 16 of value
  // 16.
  const std::size_t pad = block_size - plain.size() % block_size;
  out.append(pad, static_cast<char>(pad));
  return out;
}

boost::system::result<std::string> AesEncrypt(std::string_view plain, std::string_view key) {
  return Cbc(PKCS5Padding(plain, kBlock), key, true);
}

boost::system::result<std::string> AesDecrypt(std::string_view base64, std::string_view key) {
  auto cipher = Base64Decode(base64);
  // Empty ciphertext is refused because back() below needs at least one byte.
  if (!cipher || cipher->empty() || cipher->size() % kBlock != 0) return Failed();
  auto plain = Cbc(*cipher, key.empty() ? std::string_view(ParamsKey()) : key, false);
  if (!plain) return plain;
  // Only the last byte is looked at: it says how many bytes to drop (0 drops none).
  const auto pad = static_cast<unsigned char>(plain->back());
  // A larger count would wrap the subtraction below: 16 bytes ending in 20 fail, ending in 11 they
  // leave 5.
  if (pad > plain->size()) return Failed();
  plain->erase(plain->size() - pad);
  return plain;
}

std::string Base64Encode(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return {};
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // appends: 5 bytes need 9, cut to 8 below.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  const int n = EVP_EncodeBlock(Bytes(out), Bytes(bytes), static_cast<int>(bytes.size()));
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

boost::system::result<std::string> Base64Decode(std::string_view text) {
  // Checked here because EVP_DecodeBlock skips surrounding white space and takes "=" anywhere.
  if (text.size() % 4 != 0 || text.size() > kMaxBytes) return Failed();
  // At most two trailing "=" count as padding; a third stays in the checked text and is refused.
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  for (char c : text.substr(0, text.size() - pad))
    if (!IsBase64Char(c)) return Failed();
  if (text.empty()) return std::string();
  // Three bytes for each four characters: "QUI=" decodes to 3 bytes, and dropping the one for "="
  // leaves "AB".
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(Bytes(out), Bytes(text), static_cast<int>(text.size()));
  if (n < 0 || static_cast<std::size_t>(n) < pad) return Failed();
  out.resize(static_cast<std::size_t>(n) - pad);  // EVP_DecodeBlock counts the "=" as zero bytes
  return out;
}

}  // namespace grade::http
