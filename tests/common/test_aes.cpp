/*
 * Checks the AES block cipher against published vectors and the ECB buffer helpers for their
 * handling of lengths, tails and shared buffers. The vectors are hex text in one table, turned
 * into bytes by a small parser; the parameterised test runs over each row, and the later tests
 * take their keys and expected blocks from the same rows by index. The order of the rows therefore
 * matters: row 0 must stay the 128-bit one and row 2 the 256-bit one.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/aes_cipher.h"

namespace {

// Takes two digits at a time, so "0a1" gives the single byte 0x0a and an odd last digit is
// dropped. Empty text gives no bytes.
std::vector<uint8_t> from_hex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// The key text must have as many bytes as the index calls for, since the cipher gets only a
// pointer and no length.
struct KnownAnswer {
  const char* name;
  int key_size_index;
  int rounds;
  const char* key;
  const char* plain;
  const char* cipher;
};

// The example vectors of FIPS-197, appendix C.
const KnownAnswer kAppendixC[] = {
    {"Aes128", 0, 10, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"Aes192", 1, 12, "000102030405060708090a0b0c0d0e0f1011121314151617",
     "00112233445566778899aabbccddeeff", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"Aes256", 2, 14, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "8ea2b7ca516745bfeafc49904b496089"},
};

// GoogleTest finds this by argument type and shows the row's name in messages instead of its raw
// bytes.
void PrintTo(const KnownAnswer& v, std::ostream* os) { *os << v.name; }

class AesKnownAnswer : public ::testing::TestWithParam<KnownAnswer> {};

TEST_P(AesKnownAnswer, EnciphersAndDeciphersAsPublished) {
  const KnownAnswer& v = GetParam();
  const auto key = from_hex(v.key);
  const auto plain = from_hex(v.plain);
  const auto expected = from_hex(v.cipher);
  AesCipher cipher(v.key_size_index, key.data());
  EXPECT_EQ(cipher.Rounds(), v.rounds);

  std::vector<uint8_t> out(16);
  cipher.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(out, expected);
  // Starts from the published ciphertext, not from the result above, so a wrong encipher cannot
  // hide or cause a failure here.
  cipher.DecryptBlock(expected.data(), out.data());
  EXPECT_EQ(out, plain);

  // In place, as the buffer helpers allow.
  std::vector<uint8_t> block = plain;
  cipher.EncryptBlock(block.data(), block.data());
  EXPECT_EQ(block, expected);
  cipher.DecryptBlock(block.data(), block.data());
  EXPECT_EQ(block, plain);
}

INSTANTIATE_TEST_SUITE_P(Fips197, AesKnownAnswer, ::testing::ValuesIn(kAppendixC),
                         [](const auto& info) { return std::string(info.param.name); });

// Index 7 is outside the table, yet must give the result of index 2. The key has 32 bytes because
// that many are read for 256 bits.
TEST(AesCipher, AnyOtherKeySizeIndexMeans256Bits) {
  const auto key = from_hex(kAppendixC[2].key);
  const auto plain = from_hex(kAppendixC[2].plain);
  AesCipher cipher(7, key.data());
  std::vector<uint8_t> out(16);
  cipher.EncryptBlock(plain.data(), out.data());
  EXPECT_EQ(out, from_hex(kAppendixC[2].cipher));
}

// 40 bytes are two whole blocks and a tail of 8; the helpers handle bytes 0 to 31 and still return
// 0.
TEST(AesEcb, WholeBlocksOnlyAndTailUntouched) {
  const auto key = from_hex(kAppendixC[0].key);
  const auto block = from_hex(kAppendixC[0].plain);
  const auto expected = from_hex(kAppendixC[0].cipher);
  std::vector<uint8_t> source;
  source.insert(source.end(), block.begin(), block.end());
  source.insert(source.end(), block.begin(), block.end());
  for (int i = 0; i < 8; ++i) source.push_back(static_cast<uint8_t>(0xa0 + i));
  ASSERT_EQ(source.size(), 40u);

  std::vector<uint8_t> enciphered(40, 0xee);
  EXPECT_EQ(aes_ecb_encrypt(source.data(), enciphered.data(), 40, key.data()), 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), enciphered.begin()));
  // Equal plain blocks give equal cipher blocks in ECB; a chained mode would fail here.
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), enciphered.begin() + 16));
  EXPECT_EQ(std::vector<uint8_t>(enciphered.begin() + 32, enciphered.end()),
            std::vector<uint8_t>(8, 0xee));

  // A filler other than 0xee, because the source's tail holds 0xee: a tail copied across would
  // otherwise go unnoticed.
  std::vector<uint8_t> deciphered(40, 0x55);
  EXPECT_EQ(aes_ecb_decrypt(enciphered.data(), deciphered.data(), 40, key.data()), 0);
  EXPECT_TRUE(std::equal(source.begin(), source.begin() + 32, deciphered.begin()));
  EXPECT_EQ(std::vector<uint8_t>(deciphered.begin() + 32, deciphered.end()),
            std::vector<uint8_t>(8, 0x55));
}

TEST(AesEcb, ShortOrNegativeLengthWritesNothing) {
  const auto key = from_hex(kAppendixC[0].key);
  const std::vector<uint8_t> source(16, 0x11);
  // Nothing, one byte short of a block, and a negative multiple of 16, which would turn huge if
  // taken as unsigned.
  for (int length : {0, 15, -16}) {
    std::vector<uint8_t> out(16, 0xee);
    EXPECT_EQ(aes_ecb_encrypt(source.data(), out.data(), length, key.data()), 0);
    EXPECT_EQ(out, std::vector<uint8_t>(16, 0xee)) << "length " << length;
  }
}

TEST(AesEcb, InPlaceRoundTrip) {
  const auto key = from_hex("2b7e151628aed2a6abf7158809cf4f3c");
  std::vector<uint8_t> buffer(64);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + 3);
  const auto original = buffer;
  aes_ecb_encrypt(buffer.data(), buffer.data(), 64, key.data());
  // Without this check, helpers that did nothing would pass the round trip.
  EXPECT_NE(buffer, original);
  aes_ecb_decrypt(buffer.data(), buffer.data(), 64, key.data());
  EXPECT_EQ(buffer, original);
}

}  // namespace
