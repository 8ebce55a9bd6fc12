/*
 * Turns service texts into message bodies and back with AES-128 in ECB mode from OpenSSL. Both
 * directions share one helper, which takes the 8 key bytes carried at the front of the body, so a
 * body can be read without anything remembered from earlier messages. Cipher failures come back as
 * false or as an empty body.
 */
#include "sim/accountsvc/body_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <memory>

namespace accountsvc {

namespace {

constexpr size_t kKey = 8;
constexpr size_t kBlock = 16;

bool run_cipher(bool encrypt, const unsigned char* key8, const unsigned char* in, size_t length,
                unsigned char* out) {
  unsigned char key[16];
  std::memcpy(key, key8, kKey);
  std::memcpy(key + kKey, key8, kKey);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  int written = 0;
  int tail = 0;
  // With padding off, OpenSSL takes whole blocks only and writes exactly length bytes, so out must
  // have room for that many.
  return ctx &&
         EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) ==
             1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(length)) == 1 &&
         EVP_CipherFinal_ex(ctx.get(), out + written, &tail) == 1 &&
         static_cast<size_t>(written + tail) == length;
}

}  // namespace

bool decipher_body(const std::string& body, std::string* text) {
  text->clear();
  // The smallest body is 8 + 16 = 24 bytes; testing this first keeps the subtraction from wrapping
  // round.
  if (body.size() < kKey + kBlock || (body.size() - kKey) % kBlock != 0) return false;
  const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
  std::string plain(body.size() - kKey, '\0');
  if (!run_cipher(false, bytes, bytes + kKey, plain.size(),
                  reinterpret_cast<unsigned char*>(plain.data())))
    return false;
  *text = plain.substr(0, plain.find('\0'));
  return true;
}

std::string encipher_body(const std::string& text) {
  unsigned char key[kKey];
  if (RAND_bytes(key, kKey) != 1) return "";
  // 14 characters give 16 bytes, but 15 give 32: the terminator fills the first block and a block
  // of zeros follows.
  const size_t padded = ((text.size() + 1) / kBlock + 1) * kBlock;
  std::string plain(padded, '\0');
  std::memcpy(plain.data(), text.data(), text.size());
  std::string body(kKey + padded, '\0');
  std::memcpy(body.data(), key, kKey);
  if (!run_cipher(true, key, reinterpret_cast<const unsigned char*>(plain.data()), padded,
                  reinterpret_cast<unsigned char*>(body.data()) + kKey))
    return "";
  return body;
}

}  // namespace accountsvc
