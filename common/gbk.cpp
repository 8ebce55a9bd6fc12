#include "common/gbk.h"

#include <errno.h>
#include <iconv.h>

#include <cstring>
#include <optional>

namespace {

// One iconv descriptor per thread and direction: a descriptor carries conversion
// state and must not be shared between threads. Opened on first use, closed when the
// thread ends.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  iconv_t cd_;
};

enum Direction { kDecode, kEncode };
constexpr const char* kTo[] = {"UTF-8", "GBK"};
constexpr const char* kFrom[] = {"GB18030", "UTF-8"};

// Set when the thread's converter of a direction has been destroyed. A thread may still
// convert text after that: exit() destroys the main thread's thread-locals before the
// libraries' unload code runs, and that code logs. A flag of a trivial type stays
// readable until the thread is gone.
thread_local bool t_converter_gone[2] = {false, false};

class ThreadConverter : public Converter {
 public:
  explicit ThreadConverter(Direction direction)
      : Converter(kTo[direction], kFrom[direction]), direction_(direction) {}
  ~ThreadConverter() { t_converter_gone[direction_] = true; }

 private:
  Direction direction_;
};

// The thread's converter of a direction, or, once that is gone, one of the caller's own
// (in spare, opened for this call only).
Converter& converter(Direction direction, std::optional<Converter>& spare) {
  if (t_converter_gone[direction]) return spare.emplace(kTo[direction], kFrom[direction]);
  if (direction == kDecode) {
    thread_local ThreadConverter decoder(kDecode);
    return decoder;
  }
  thread_local ThreadConverter encoder(kEncode);
  return encoder;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at text (at most avail bytes), 0 when the
// bytes there are not one.
size_t utf8_sequence_length(const unsigned char* text, size_t avail) {
  unsigned char lead = text[0];
  size_t n;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
  } else {
    return 0;
  }
  if (n > avail) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((text[i] & 0xC0) != 0x80) return 0;
  }
  return n;
}

// Runs cd over [in, in+len) and appends to out. Returns the number of input bytes
// consumed; stops at the first byte it cannot convert (errno tells why).
size_t convert_run(iconv_t cd, const char* in, size_t len, std::string& out, int& error) {
  char buffer[1024];
  char* src = const_cast<char*>(in);
  size_t src_left = len;
  error = 0;
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof(buffer);
    size_t rc = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, static_cast<size_t>(dst - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      error = errno;
      break;
    }
  }
  return len - src_left;
}

}  // namespace

std::string gbk_to_utf8(const char* gbk, size_t max_len) {
  if (!gbk) return std::string();
  return gbk_to_utf8(std::string_view(gbk, strnlen(gbk, max_len)));
}

std::string gbk_to_utf8(std::string_view gbk) {
  size_t nul = gbk.find('\0');
  if (nul != std::string_view::npos) gbk = gbk.substr(0, nul);
  std::string out;
  out.reserve(gbk.size() * 3 / 2 + 1);
  std::optional<Converter> spare;
  Converter& conv = converter(kDecode, spare);
  if (!conv.ok()) {
    // Without a converter only ASCII is known; everything else is unreadable.
    for (unsigned char c : gbk) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else {
        out += kReplacement;
      }
    }
    return out;
  }
  iconv_t cd = conv.get();
  size_t pos = 0;
  while (pos < gbk.size()) {
    int error = 0;
    pos += convert_run(cd, gbk.data() + pos, gbk.size() - pos, out, error);
    if (pos >= gbk.size()) break;
    if (error == EINVAL) break;  // a character cut at the end of the field: dropped
    out += kReplacement;         // EILSEQ: one undecodable byte
    ++pos;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

std::string first_outside_gbk(std::string_view utf8) {
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(utf8.data() + pos),
                                    utf8.size() - pos);
    if (n == 0) n = 1;  // a malformed byte: it does not come back either
    const std::string_view one = utf8.substr(pos, n);
    if (static_cast<unsigned char>(one[0]) >= 0x80 && gbk_to_utf8(utf8_to_gbk(one)) != one)
      return std::string(one);
    pos += n;
  }
  return {};
}

std::string utf8_to_gbk(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::optional<Converter> spare;
  Converter& conv = converter(kEncode, spare);
  if (!conv.ok()) {
    for (unsigned char c : utf8) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if ((c & 0xC0) != 0x80) {
        out += '?';  // one '?' per character, none for its continuation bytes
      }
    }
    return out;
  }
  iconv_t cd = conv.get();
  size_t pos = 0;
  while (pos < utf8.size()) {
    int error = 0;
    pos += convert_run(cd, utf8.data() + pos, utf8.size() - pos, out, error);
    if (pos >= utf8.size()) break;
    out += '?';
    if (error == EINVAL) break;  // a sequence cut at the end
    // A character GBK lacks is skipped whole; a malformed byte alone.
    size_t n = utf8_sequence_length(reinterpret_cast<const unsigned char*>(utf8.data() + pos),
                                    utf8.size() - pos);
    pos += n ? n : 1;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

size_t gbk_boundary(const char* gbk, size_t len, size_t max_bytes) {
  if (!gbk) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(gbk);
  size_t limit = len < max_bytes ? len : max_bytes;
  size_t pos = 0;
  while (pos < limit) {
    size_t n = 1;
    if (p[pos] >= 0x81 && p[pos] <= 0xFE) {
      // A lead byte: two bytes, or four in GB18030's form with a digit second byte.
      n = (pos + 1 < len && p[pos + 1] >= 0x30 && p[pos + 1] <= 0x39) ? 4 : 2;
    }
    if (pos + n > limit) break;
    pos += n;
  }
  return pos;
}

void put_gbk(char* dest, size_t size, std::string_view utf8) {
  if (!dest || size == 0) return;
  std::string gbk = utf8_to_gbk(utf8);
  size_t n = gbk_boundary(gbk.data(), gbk.size(), size - 1);
  std::memcpy(dest, gbk.data(), n);
  dest[n] = '\0';
}
