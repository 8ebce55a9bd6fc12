// The message body of the account service, done with OpenSSL's AES (an implementation
// independent of the client's): 8 key bytes K, then AES-128-ECB under K||K of the text,
// its terminator and zero padding to the next multiple of 16 (1 to 16 bytes added).
#pragma once

#include <string>

namespace accountsvc {

// The text of a body up to its first NUL. false when the body is shorter than a key and
// one block, or is not a key and whole blocks.
bool decipher_body(const std::string& body, std::string* text);
// A body for text under a fresh random key. Empty when no random key could be drawn.
std::string encipher_body(const std::string& text);

}  // namespace accountsvc
