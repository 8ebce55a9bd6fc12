// The account service's message body: 8 key bytes K, then the AES-128 ECB ciphertext of
// the text record under the key K||K. The plain text is the record with its terminating
// NUL, padded with zero bytes to the next multiple of 16; a length that already is one
// gets 16 more, so 1 to 16 bytes are always added.
//
// The key travels in clear beside the ciphertext, so the cipher only hides the text from
// a casual look; confidentiality on the wire comes from the optional TLS connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kMessageKeySize = 8;
// The longest reply text the client deciphers (bytes, without the terminator).
constexpr size_t kMaxReplyText = 10239;

// Bytes of padded plain text for a record of text_length bytes (without its terminator).
size_t padded_length(size_t text_length);

// Fills key with bytes 0..253 from the system's random source (getrandom), leaving any
// process-wide generator alone. false when the source fails.
bool draw_message_key(uint8_t key[kMessageKeySize]);

// The message body for text (no NUL inside) under key: 8 + padded_length(text.size())
// bytes.
std::vector<uint8_t> encipher_message(std::string_view text, const uint8_t key[kMessageKeySize]);

// Deciphers a body: key from its first 8 bytes, then the whole 16-byte blocks behind
// them (a trailing part block is ignored), at most kMaxReplyText bytes. *text gets the
// plain text up to its first NUL (all of it when there is none). false, *text empty,
// when the body is shorter than the key.
bool decipher_message(const uint8_t* body, size_t length, std::string* text);
