// Compares our AES with OpenSSL's on random data. OpenSSL is linked into this test
// program only; the library itself carries no OpenSSL.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "common/aes_cipher.h"

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// OpenSSL ECB without padding over whole blocks.
std::vector<uint8_t> openssl_ecb(const EVP_CIPHER* type, const std::vector<uint8_t>& key,
                                 const std::vector<uint8_t>& data, bool encrypt) {
  // The context is freed on return by the deleter held in the unique_ptr, also when one of the
  // checks below has failed, since EXPECT lets the function run on.
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // EVP_CipherUpdate may write up to one block more than its input, so there are 16 bytes to
  // spare.
  std::vector<uint8_t> out(data.size() + 16);
  int written = 0;
  int final_written = 0;
  EXPECT_EQ(EVP_CipherInit_ex(ctx.get(), type, nullptr, key.data(), nullptr, encrypt ? 1 : 0), 1);
  // With padding on, enciphering would add a 17th to 32nd byte to a 16-byte input, and deciphering
  // random data would fail in the final call on a bad pad.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  EXPECT_EQ(
      EVP_CipherUpdate(ctx.get(), out.data(), &written, data.data(), static_cast<int>(data.size())),
      1);
  EXPECT_EQ(EVP_CipherFinal_ex(ctx.get(), out.data() + written, &final_written), 1);
  // Cut to the bytes really written, so comparing the vectors checks the length as well.
  out.resize(static_cast<size_t>(written + final_written));
  return out;
}

// The bytes follow from the generator's state alone: a fixed seed and the same order of calls give
// the same data in every run.
std::vector<uint8_t> random_bytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  return bytes;
}

TEST(AesVsOpenSsl, EcbHelpersMatchAes128Ecb) {
  std::mt19937 rng(20240105);
  for (int trial = 0; trial < 50; ++trial) {
    const auto key = random_bytes(rng, 16);
    // One to 64 whole blocks: a remainder of 0 gives 16 bytes, 63 gives 1024.
    const auto plain = random_bytes(rng, 16 * (1 + rng() % 64));
    const int length = static_cast<int>(plain.size());

    std::vector<uint8_t> ours(plain.size());
    aes_ecb_encrypt(plain.data(), ours.data(), length, key.data());
    ASSERT_EQ(ours, openssl_ecb(EVP_aes_128_ecb(), key, plain, true)) << "trial " << trial;

    std::vector<uint8_t> back(plain.size());
    aes_ecb_decrypt(ours.data(), back.data(), length, key.data());
    ASSERT_EQ(back, plain) << "trial " << trial;

    // Deciphering data that OpenSSL did not produce from our side checks the inverse
    // cipher independently of our own encipher.
    const auto noise = random_bytes(rng, plain.size());
    std::vector<uint8_t> ours_plain(noise.size());
    aes_ecb_decrypt(noise.data(), ours_plain.data(), length, key.data());
    ASSERT_EQ(ours_plain, openssl_ecb(EVP_aes_128_ecb(), key, noise, false)) << "trial " << trial;
  }
}

// The three fields of a row must describe one key size, or the test would compare two different
// ciphers.
struct KeySize {
  int key_size_index;
  size_t key_bytes;
  const EVP_CIPHER* (*type)();
};

void PrintTo(const KeySize& size, std::ostream* os) { *os << size.key_bytes * 8 << "-bit"; }

class AesBlockVsOpenSsl : public ::testing::TestWithParam<KeySize> {};

TEST_P(AesBlockVsOpenSsl, BlocksMatch) {
  const KeySize& size = GetParam();
  // Seeded with the key length (16, 24 or 32), so each size has its own repeatable data.
  std::mt19937 rng(static_cast<unsigned>(size.key_bytes));
  for (int trial = 0; trial < 50; ++trial) {
    const auto key = random_bytes(rng, size.key_bytes);
    const auto block = random_bytes(rng, 16);
    AesCipher cipher(size.key_size_index, key.data());
    std::vector<uint8_t> out(16);
    cipher.EncryptBlock(block.data(), out.data());
    ASSERT_EQ(out, openssl_ecb(size.type(), key, block, true));
    // The random block serves as ciphertext here, so an error shared by both directions cannot
    // cancel out.
    cipher.DecryptBlock(block.data(), out.data());
    ASSERT_EQ(out, openssl_ecb(size.type(), key, block, false));
  }
}

INSTANTIATE_TEST_SUITE_P(KeySizes, AesBlockVsOpenSsl,
                         ::testing::Values(KeySize{0, 16, &EVP_aes_128_ecb},
                                           KeySize{1, 24, &EVP_aes_192_ecb},
                                           KeySize{2, 32, &EVP_aes_256_ecb}),
                         [](const auto& info) { return std::to_string(info.param.key_bytes * 8); });

}  // namespace
