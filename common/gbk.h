// GBK <-> UTF-8 for the texts that cross library boundaries and go to peers.
//
// Record and broker texts are GBK; source, logs and the GUI are UTF-8. GBK is decoded
// as GB18030 (a superset); undecodable bytes become U+FFFD and a lone lead byte left by
// a cut field is dropped. Encoding falls back to '?' for characters GBK lacks. Split
// '|'-delimited GBK texts before converting them: a trail byte can be 0x7C.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Decodes at most max_len bytes of a GBK field (stops at the first NUL).
std::string gbk_to_utf8(const char* gbk, size_t max_len);
std::string gbk_to_utf8(std::string_view gbk);
std::string utf8_to_gbk(std::string_view utf8);
// Converts utf8 to GBK and copies it into a fixed field of size bytes, cut on a
// character boundary and always terminated.
void put_gbk(char* dest, size_t size, std::string_view utf8);
template <size_t N>
inline void put_gbk(char (&dest)[N], std::string_view utf8) {
  put_gbk(dest, N, utf8);
}
// The first character of utf8 that GBK cannot hold (it would be sent as '?' or changed),
// empty when every character fits. Texts that go to a peer are refused with it named.
std::string first_outside_gbk(std::string_view utf8);
// The longest prefix length <= max_bytes of a GBK text that ends on a character boundary.
size_t gbk_boundary(const char* gbk, size_t len, size_t max_bytes);
