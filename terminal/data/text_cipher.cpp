/*
 * Converts byte strings to hex and back, optionally XORing each byte with a one-byte mask folded
 * from a key. DecryptText goes through HexDecode, then applies the same mask again, as XOR undoes
 * itself. The process-wide key is only stored here; callers pass a key to each call.
 */
#include "terminal/data/text_cipher.h"

#include <utility>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "AB" gives 0x41 ^ 0x42 = 0x03. The order of the key's characters does not matter, and an empty
// key gives 0, which changes nothing.
unsigned char key_mask(std::string_view key) {
  unsigned char mask = 0;
  for (char c : key) mask ^= static_cast<unsigned char>(c);
  return mask;
}

std::string& cipher_key_storage() {
  // Never deleted, so the reference stays valid during static destruction.
  static std::string* key = new std::string("QWPZX");
  return *key;
}

}  // namespace

std::string HexEncode(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // char may be signed; without the cast a byte above 0x7F could index outside the digits.
    const auto b = static_cast<unsigned char>(c);
    hex.push_back(kHexDigits[b >> 4]);
    hex.push_back(kHexDigits[b & 0x0F]);
  }
  return hex;
}

std::optional<std::string> HexDecode(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2 + 1);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_value(hex[i]);
    // A lone last digit is the high half: "A" gives 0xA0.
    const int low = i + 1 < hex.size() ? hex_value(hex[i + 1]) : 0;
    if (high < 0 || low < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(high << 4 | low));
  }
  return bytes;
}

std::string EncryptText(std::string_view plain, std::string_view key) {
  if (key.empty()) return {};
  const unsigned char mask = key_mask(key);
  std::string hex;
  hex.reserve(plain.size() * 2);
  for (char c : plain) {
    const auto b = static_cast<unsigned char>(static_cast<unsigned char>(c) ^ mask);
    hex.push_back(kHexDigits[b >> 4]);
    hex.push_back(kHexDigits[b & 0x0F]);
  }
  return hex;
}

std::optional<std::string> DecryptText(std::string_view cipher, std::string_view key) {
  // HexDecode would accept an odd length, so it is refused first.
  if (cipher.size() % 2 != 0) return std::nullopt;
  std::optional<std::string> bytes = HexDecode(cipher);
  if (!bytes) return std::nullopt;
  const unsigned char mask = key_mask(key);
  for (char& c : *bytes) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
  return bytes;
}

const std::string& CipherKey() { return cipher_key_storage(); }

void SetCipherKey(std::string key) { cipher_key_storage() = std::move(key); }
