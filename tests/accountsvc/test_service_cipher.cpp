// The message body of the account service: padding, key bytes, and the cipher checked
// against OpenSSL's AES-128-ECB (the stand-in service deciphers with OpenSSL too).
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gateway/account_service/service_cipher.h"

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Reference result from OpenSSL for whole blocks in either direction. length must be a multiple of
// 16, because padding is off and a leftover part block would make the final call fail.
std::vector<uint8_t> openssl_ecb(const uint8_t key8[8], const uint8_t* data, size_t length,
                                 bool encrypt) {
  uint8_t key[16];
  // The 8 message key bytes are repeated to fill the 16-byte AES key, so 9 8 7 6 5 4 3 2 becomes 9
  // 8 7 6 5 4 3 2 9 8 7 6 5 4 3 2.
  for (int i = 0; i < 16; ++i) key[i] = key8[i % 8];
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // One spare block, since OpenSSL may write up to a block beyond the input length; the resize at
  // the end cuts it off again.
  std::vector<uint8_t> out(length + 16);
  int written = 0;
  int tail = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt), 1);
  // Without this, enciphering would append a block of OpenSSL's own padding, and deciphering would
  // check and strip padding that the message format does not use. The zero bytes behind the text
  // must come back for the tests to see them.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(EVP_CipherUpdate(ctx.get(), out.data(), &written, data, static_cast<int>(length)), 1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &tail), 1);
  out.resize(static_cast<size_t>(written + tail));
  return out;
}

TEST(MessageCipher, PaddingAddsOneToSixteenBytes) {
  struct Case {
    size_t text_length;
    size_t padded;
  };
  // 20 characters + terminator = 21 bytes -> 32; 31 + 1 = 32 bytes, already a multiple
  // of 16 -> 48.
  const Case cases[] = {{0, 16},  {14, 16}, {15, 32}, {16, 32}, {20, 32},
                        {30, 32}, {31, 48}, {32, 48}, {47, 64}, {1000, 1008}};
  // One byte for the terminator is added first and then 1 to 16 bytes up to the next multiple of
  // 16: 15 + 1 = 16 goes to 32, while 1000 + 1 = 1001 goes to 1008.
  for (const Case& c : cases) {
    EXPECT_EQ(padded_length(c.text_length), c.padded) << c.text_length;
    const uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The body is the 8 key bytes followed by the enciphered blocks, hence 8 more than the padded
    // length.
    EXPECT_EQ(encipher_message(std::string(c.text_length, 'a'), key).size(), 8 + c.padded)
        << c.text_length;
  }
}

// A body built here is deciphered by OpenSSL into the text, its terminator and zero
// padding; and a body OpenSSL enciphered is deciphered here.
TEST(MessageCipher, KnownAnswerAgainstOpenSsl) {
  const uint8_t key[8] = {0x00, 0x11, 0x22, 0x33, 0xA4, 0xB5, 0xC6, 0xFD};
  // 17 characters and a terminator make 18 bytes, which pad to 32.
  const std::string text = "R|2002|5102|u8001";
  const std::vector<uint8_t> body = encipher_message(text, key);
  ASSERT_EQ(body.size(), 8u + 32u);
  EXPECT_EQ(std::vector<uint8_t>(body.begin(), body.begin() + 8),
            std::vector<uint8_t>(key, key + 8));

  // Zero-filled first, so that copying the 17 characters leaves the terminator and 14 zero padding
  // bytes in place.
  std::vector<uint8_t> expected_plain(32, 0);
  std::copy(text.begin(), text.end(), expected_plain.begin());
  EXPECT_EQ(openssl_ecb(key, body.data() + 8, body.size() - 8, false), expected_plain);
  EXPECT_EQ(openssl_ecb(key, expected_plain.data(), expected_plain.size(), true),
            std::vector<uint8_t>(body.begin() + 8, body.end()));

  std::vector<uint8_t> theirs(key, key + 8);
  const std::vector<uint8_t> cipher =
      openssl_ecb(key, expected_plain.data(), expected_plain.size(), true);
  theirs.insert(theirs.end(), cipher.begin(), cipher.end());
  std::string back;
  ASSERT_TRUE(decipher_message(theirs.data(), theirs.size(), &back));
  EXPECT_EQ(back, text);
}

TEST(MessageCipher, RoundTripsTextsOfEveryLengthAndKey) {
  // The fixed seed gives the same texts on each run; the keys are drawn fresh.
  std::mt19937 rng(1001);
  for (size_t length = 0; length < 100; ++length) {
    std::string text(length, ' ');
    // rng() % 255 is 0 to 254, so the byte is 1 to 255. A NUL inside the text would end it early
    // when it is deciphered.
    for (char& c : text) c = static_cast<char>(1 + rng() % 255);  // any byte but NUL
    uint8_t key[8];
    ASSERT_TRUE(draw_message_key(key));
    const std::vector<uint8_t> body = encipher_message(text, key);
    std::string back;
    ASSERT_TRUE(decipher_message(body.data(), body.size(), &back));
    EXPECT_EQ(back, text) << length;
    // Index length is the terminator. It is always inside the result because padding goes past it:
    // a text of 15 bytes deciphers to 32.
    EXPECT_EQ(openssl_ecb(key, body.data() + 8, body.size() - 8, false)[length], 0) << length;
  }
}

TEST(MessageCipher, OddBodiesAreDecipheredSafely) {
  const uint8_t key[8] = {9, 8, 7, 6, 5, 4, 3, 2};
  std::string text;

  const uint8_t short_body[7] = {1, 2, 3, 4, 5, 6, 7};
  // Seven bytes cannot hold the 8-byte key, so the body is refused and text stays untouched.
  EXPECT_FALSE(decipher_message(short_body, sizeof short_body, &text));
  EXPECT_FALSE(decipher_message(nullptr, 0, &text));
  EXPECT_TRUE(text.empty());

  EXPECT_TRUE(decipher_message(key, 8, &text));  // a key and nothing else
  EXPECT_TRUE(text.empty());

  // A trailing part block is ignored.
  std::vector<uint8_t> body = encipher_message("R|1002|0|1|ok", key);
  // The 13-character text fills one block, so the body is 8 + 16 bytes; the three extra bytes are
  // too few for a second block.
  body.insert(body.end(), {0xAA, 0xBB, 0xCC});
  ASSERT_TRUE(decipher_message(body.data(), body.size(), &text));
  EXPECT_EQ(text, "R|1002|0|1|ok");

  // Plain text without a terminator: all of it, and nothing behind it.
  std::vector<uint8_t> plain(32, 'z');
  std::vector<uint8_t> unterminated(key, key + 8);
  const std::vector<uint8_t> cipher = openssl_ecb(key, plain.data(), plain.size(), true);
  unterminated.insert(unterminated.end(), cipher.begin(), cipher.end());
  // text still holds the previous reply, so this also shows that deciphering replaces the old
  // content instead of appending to it.
  ASSERT_TRUE(decipher_message(unterminated.data(), unterminated.size(), &text));
  EXPECT_EQ(text, std::string(32, 'z'));

  // An over-long body is deciphered only up to the reply buffer.
  std::vector<uint8_t> huge_plain(20000, 'h');
  // 20000 is 1250 whole blocks, as openssl_ecb needs.
  std::vector<uint8_t> huge(key, key + 8);
  const std::vector<uint8_t> huge_cipher =
      openssl_ecb(key, huge_plain.data(), huge_plain.size(), true);
  huge.insert(huge.end(), huge_cipher.begin(), huge_cipher.end());
  ASSERT_TRUE(decipher_message(huge.data(), huge.size(), &text));
  EXPECT_LE(text.size(), kMaxReplyText);
  // The cut may cost less than one block, so a result far below the limit fails too.
  EXPECT_GT(text.size(), kMaxReplyText - 16);
}

TEST(MessageKey, BytesAreBelow254AndFresh) {
  std::vector<int> seen(256, 0);
  uint8_t previous[8] = {};
  for (int round = 0; round < 2000; ++round) {
    uint8_t key[8];
    ASSERT_TRUE(draw_message_key(key));
    // 2000 keys of 8 bytes are 16000 draws over 254 values, about 63 for each. With even draws,
    // missing 0 or 253 altogether is practically impossible.
    for (uint8_t b : key) ++seen[b];
    // Two keys drawn in the same instant differ (a time-seeded generator gave the same).
    EXPECT_NE(std::vector<uint8_t>(key, key + 8), std::vector<uint8_t>(previous, previous + 8));
    // Copied after the comparison, so each key is compared with the one drawn just before it.
    std::copy(key, key + 8, previous);
  }
  EXPECT_EQ(seen[254], 0);
  EXPECT_EQ(seen[255], 0);
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[253], 0);
}

TEST(MessageKey, LeavesTheProcessGeneratorAlone) {
  std::srand(20160622);
  const int first = std::rand();
  const int second = std::rand();
  // The same seed repeats the same sequence. If draw_message_key called rand or srand, the next
  // value would no longer be second.
  std::srand(20160622);
  EXPECT_EQ(std::rand(), first);
  uint8_t key[8];
  ASSERT_TRUE(draw_message_key(key));
  EXPECT_EQ(std::rand(), second);
}

}  // namespace
