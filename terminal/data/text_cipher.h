// The keyed text cipher of the terminal's data files (broker ids of the server list) and
// its hex helpers.
//
// The cipher is a reversible XOR under a key followed by hex: it hides a text from a
// glance, it does not protect it. Texts are byte strings (std::string as bytes), so every
// text comes back whole, whatever its encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Each byte as two upper-case hex digits: "abc" -> "616263".
std::string HexEncode(std::string_view bytes);
// Pairs of hex digits to bytes; an odd length is read as if a "0" followed. nullopt
// when a pair is not hex.
std::optional<std::string> HexDecode(std::string_view hex);

// The hex form of the plain text with every byte XORed with the XOR of the key's bytes:
// EncryptText("abc", "QWPZX") = "353637". Empty for an empty key.
std::string EncryptText(std::string_view plain, std::string_view key);
// The reverse of EncryptText. nullopt when the text cannot be deciphered: an odd length
// or a pair that is not hex. With an empty key the text is only hex-decoded.
std::optional<std::string> DecryptText(std::string_view cipher, std::string_view key);

// The key the data files are enciphered with: [FUTURES] CIPHERKEY of config.ini,
// "QWPZX" by default. Start-up sets it once after reading the options; GUI thread.
const std::string& CipherKey();
void SetCipherKey(std::string key);
