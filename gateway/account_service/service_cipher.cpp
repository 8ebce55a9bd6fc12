/*
 * Turns a text record into an enciphered message body and back. encipher_message puts the key it
 * is given in front of the ciphertext, and decipher_message reads it from there, so the two share
 * nothing but the body. Both double the key through expand_key and must keep doing it alike.
 * draw_message_key supplies keys in the range the service uses.
 */
#include "gateway/account_service/service_cipher.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/aes_cipher.h"

namespace {

constexpr size_t kBlock = AesCipher::kBlockSize;

void expand_key(const uint8_t key[kMessageKeySize], uint8_t aes_key[2 * kMessageKeySize]) {
  std::memcpy(aes_key, key, kMessageKeySize);
  std::memcpy(aes_key + kMessageKeySize, key, kMessageKeySize);
}

// Fills out with n random bytes; retries on interruption and short reads.
bool random_bytes(uint8_t* out, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace

// The + 1 counts the NUL: 14 bytes of text give 16, but 15 give 32, because text and NUL already
// fill a block.
size_t padded_length(size_t text_length) { return ((text_length + 1) / kBlock + 1) * kBlock; }

bool draw_message_key(uint8_t key[kMessageKeySize]) {
  // The service's keys hold bytes 0..253. Bytes 254 and 255 are drawn again, so every
  // allowed value stays equally likely.
  size_t filled = 0;
  // With 32 bytes drawn for 8 wanted, another round is needed only when more than 24 are rejected.
  uint8_t pool[32];
  while (filled < kMessageKeySize) {
    if (!random_bytes(pool, sizeof pool)) return false;
    for (uint8_t byte : pool) {
      if (byte < 254 && filled < kMessageKeySize) key[filled++] = byte;
    }
  }
  return true;
}

std::vector<uint8_t> encipher_message(std::string_view text, const uint8_t key[kMessageKeySize]) {
  const size_t padded = padded_length(text.size());
  // The zero fill supplies both the terminating NUL and the padding, so only the text is copied
  // in.
  std::vector<uint8_t> body(kMessageKeySize + padded, 0);
  std::memcpy(body.data(), key, kMessageKeySize);
  if (!text.empty()) std::memcpy(body.data() + kMessageKeySize, text.data(), text.size());
  uint8_t aes_key[2 * kMessageKeySize];
  expand_key(key, aes_key);
  aes_ecb_encrypt(body.data() + kMessageKeySize, body.data() + kMessageKeySize,
                  static_cast<int>(padded), aes_key);
  return body;
}

bool decipher_message(const uint8_t* body, size_t length, std::string* text) {
  text->clear();
  if (body == nullptr || length < kMessageKeySize) return false;
  size_t cipher_length = (length - kMessageKeySize) / kBlock * kBlock;
  const size_t max_cipher = kMaxReplyText / kBlock * kBlock;
  // The limit is 10239 / 16 * 16 = 10224 bytes. ECB blocks decipher independently, so cutting the
  // tail leaves the kept text intact.
  if (cipher_length > max_cipher) cipher_length = max_cipher;
  if (cipher_length == 0) return true;  // a key and no whole block: an empty text
  std::vector<uint8_t> plain(cipher_length);
  uint8_t aes_key[2 * kMessageKeySize];
  expand_key(body, aes_key);
  aes_ecb_decrypt(body + kMessageKeySize, plain.data(), static_cast<int>(cipher_length), aes_key);
  const void* nul = std::memchr(plain.data(), 0, plain.size());
  const size_t text_length =
      nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - plain.data()) : plain.size();
  text->assign(reinterpret_cast<const char*>(plain.data()), text_length);
  return true;
}
