/*
 * Checks AES-128 in CBC mode, its padding and the strict Base64 around it. Encryption takes plain
 * bytes and a key and returns raw bytes, while decryption starts from Base64 text, so a round trip
 * needs Base64Encode in between. Failures come back as empty results, and an empty key given to
 * AesDecrypt stands for the shared key from the settings.
 */
#include "http/crypto.hpp"

#include <gtest/gtest.h>

#include "host/settings.hpp"

namespace grade::http {
namespace {

// Vectors computed independently with `openssl enc -aes-128-cbc -K <key hex> -iv <key hex> -base64 -A`.
constexpr const char* kDefaultKey = "grade-params-key";

// A failed encryption is reported and gives an empty text. ASSERT cannot be used here, because it
// returns without a value.
std::string EncryptToBase64(std::string_view plain, std::string_view key) {
  auto cipher = AesEncrypt(plain, key);
  EXPECT_TRUE(cipher);
  return cipher ? Base64Encode(*cipher) : std::string();
}

TEST(Aes, KnownVectors) {
  // With another shared key the decryptions below would fail for a reason that has nothing to do
  // with the cipher.
  ASSERT_EQ(ParamsKey(), kDefaultKey);  // the tests run without GRADE_PARAMS_KEY
  struct Case {
    const char* plain;
    const char* key;
    const char* base64;
  };
  const Case cases[] = {
      {"", kDefaultKey, "0VEOnfdJwhTkjgMGS5AoVQ=="},
      {"hello", kDefaultKey, "RZrp/R4yWoVXYvp97/yS7Q=="},
      {"0123456789abcdef", kDefaultKey, "eQAoDUeXM6ka6/wULpmin3/fumix+AP8MofEovLarGk="},
      {R"({"acid":12,"name":"A","on":true,"score":9.50})", kDefaultKey,
       "KyqWq2OiaAhPiSDNIk8WZ3n7wYkrrIFjtb0iguM6Y3Ia5XAKi5ijx+9oqCOFjosf"},
      {"abc", "0123456789abcdef", "oOaWhtl60o/eWk89PutFWw=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(EncryptToBase64(c.plain, c.key), c.base64);
    const bool shared = std::string_view(c.key) == kDefaultKey;
    auto plain = AesDecrypt(c.base64, shared ? "" : c.key);  // an empty key selects the shared key
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, c.plain);
  }
}

TEST(Aes, PaddingAlwaysAddsBytes) {
  // The padding length is read from the last byte, so even a full block needs padding: 16 bytes
  // become 32.
  EXPECT_EQ(AesEncrypt("0123456789abcdef", kDefaultKey)->size(), 32u);  // a full padding block
  EXPECT_EQ(PKCS5Padding("0123456789abcde", 16), std::string("0123456789abcde\x01"));
  // An empty text gets 16 bytes, each holding the count 16.
  EXPECT_EQ(PKCS5Padding("", 16), std::string(16, '\x10'));
  for (std::size_t n = 0; n <= 40; ++n) {
    SCOPED_TRACE(n);
    const std::string plain(n, static_cast<char>('a' + n % 26));
    auto cipher = AesEncrypt(plain, kDefaultKey);
    ASSERT_TRUE(cipher);
    // The next multiple of 16 above n: 15 gives 16, while 16 gives 32.
    EXPECT_EQ(cipher->size(), (n / 16 + 1) * 16);
    EXPECT_EQ(AesDecrypt(Base64Encode(*cipher), ""), plain);
  }
}

TEST(Aes, WrongKeySizeFails) {
  EXPECT_FALSE(AesEncrypt("x", "short"));
  // The text is the valid one for an empty plain text from the table above, so only the
  // 17-character key can be the cause.
  EXPECT_FALSE(AesDecrypt("0VEOnfdJwhTkjgMGS5AoVQ==", "0123456789abcdefX"));
}

TEST(Aes, DecryptFailures) {
  struct Case {
    const char* name;
    const char* base64;
  };
  // The text fails as Base64, as a length that is no positive multiple of 16, or in its padding. A
  // padding count of 32 in a text of 16 bytes must be refused, since removing it would reach
  // before the start.
  const Case cases[] = {
      {"empty", ""},
      {"not a multiple of 16", "QUJD"},
      {"17 bytes", "MDEyMzQ1Njc4OWFiY2RlZjA="},
      {"invalid character", "0VEOnfdJwhTkjgMGS5Ao!Q=="},
      {"url-decoded plus became a space", "eQAoDUeXM6ka6/wULpmin3/fumix AP8MofEovLarGk="},
      {"missing padding", "0VEOnfdJwhTkjgMGS5AoVQ"},
      {"padding in the middle", "0VEO==dJwhTkjgMGS5AoVQ=="},
      {"last byte 32 in a 16-byte text", "2TD0iPLOBFkD156ZwYLFSg=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(AesDecrypt(c.base64, ""));
  }
}

TEST(Aes, LastByteZeroRemovesNothing) {
  auto plain = AesDecrypt("5/BEIBYZrEKXMqmhDdgcCg==", "");
  ASSERT_TRUE(plain);
  // The length is given because the text ends in a zero byte, which would otherwise cut it short.
  EXPECT_EQ(*plain, std::string("0123456789abcde\0", 16));
}

TEST(Base64, DecodeTable) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  };
  // Padding is required and may stand only at the end, white space is refused, and so is the "-"
  // of the URL alphabet.
  const Case cases[] = {
      {"", true, ""},       {"QQ==", true, "A"},   {"QUI=", true, "AB"}, {"QUJD", true, "ABC"},
      {"QQ", false, ""},    {"QQ=A", false, ""},   {"Q===", false, ""},  {" QQ==", false, ""},
      {"QQ==\n", false, ""}, {"QU-D", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto bytes = Base64Decode(c.text);
    ASSERT_EQ(bytes.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(*bytes, c.bytes);
      EXPECT_EQ(Base64Encode(*bytes), c.text);
    }
  }
}

}  // namespace
}  // namespace grade::http
