/*
 * Trims, copies and splits NUL-terminated texts, writes trace lines, formats local time and reads
 * the host's network addresses. The functions stand alone except for a few chains. Field lookups
 * by ordinal go through find_nth_char, while get_param walks the text itself because it also
 * reports errors. A trace line takes its stamp from format_time, which gets its calendar parts
 * from local_time. get_mac_list gathers and sorts the adapters, then leaves the choice and layout
 * to format_mac_list. The one lasting state is format_time's per-thread buffer.
 */
#include "common/text_helpers.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/gbk.h"
#include "common/platform.h"

namespace {

inline bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }
inline bool is_trailing_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Shifts buffer left so that it starts at from.
void shift_to(char* buffer, char* from) {
  // The two ranges overlap, so memmove is required; the +1 carries the terminator along.
  if (from != buffer) std::memmove(buffer, from, std::strlen(from) + 1);
}

}  // namespace

char* trim_right(char* buffer) {
  if (!buffer) return buffer;
  size_t n = std::strlen(buffer);
  while (n > 0 && is_trailing_space(buffer[n - 1])) --n;
  buffer[n] = '\0';
  return buffer;
}

char* trim(char* buffer) {
  if (!buffer) return buffer;
  // Cutting the end first means an all-blank text is already empty when the leading scan starts.
  // Line ends go only at the tail: "\n a \n" becomes "\n a".
  trim_right(buffer);
  char* p = buffer;
  while (is_blank_or_tab(*p)) ++p;
  shift_to(buffer, p);
  return buffer;
}

// Line ends are not blanks here, so a final '\n' protects the blanks before it: "a \n" stays as it
// is.
char* trim_blanks(char* buffer) {
  if (!buffer) return buffer;
  size_t n = std::strlen(buffer);
  while (n > 0 && is_blank_or_tab(buffer[n - 1])) --n;
  buffer[n] = '\0';
  char* p = buffer;
  while (is_blank_or_tab(*p)) ++p;
  shift_to(buffer, p);
  return buffer;
}

// Bytes are compared unsigned: GBK bytes (0x81 and up) are text, not control characters.
char* strip_comment(char* buffer) {
  if (!buffer) return buffer;
  // The comment is cut before the tail is trimmed, so the blanks in front of "//" go too: "  a=1
  // // x" yields "a=1". The text is not shifted; the caller must use the returned pointer, which
  // points into buffer.
  char* comment = std::strstr(buffer, "//");
  if (comment) *comment = '\0';
  size_t n = std::strlen(buffer);
  while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) < '!') --n;
  buffer[n] = '\0';
  char* p = buffer;
  while (*p && static_cast<unsigned char>(*p) < '!') ++p;
  return p;
}

int cut_comment(char* buffer) {
  if (!buffer) return 0;
  size_t n = std::strlen(buffer);
  while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) < 32) --n;
  buffer[n] = '\0';
  // Here the tail is trimmed before the cut, and blanks are kept: "ab  // x" returns 4 and leaves
  // "ab  ".
  char* comment = std::strstr(buffer, "//");
  if (comment) {
    *comment = '\0';
    return static_cast<int>(comment - buffer);
  }
  return static_cast<int>(n);
}

char* copy_text(char* dest, const char* src, size_t size) {
  if (!dest || size == 0) return dest;
  size_t n = src ? strnlen(src, size - 1) : 0;
  std::memcpy(dest, src ? src : "", n);
  // The rest of the field is zeroed, as a fixed field expects.
  std::memset(dest + n, 0, size - n);
  return dest;
}

char* copy_text_trim_right(char* dest, const char* src, size_t size) {
  if (!dest || size == 0) return dest;
  // Trimming follows the cut, so a blank exposed by it also goes: "ab cd" with size 4 becomes "ab
  // " and then "ab".
  return trim_right(copy_text(dest, src, size));
}

char* copy_text_trim(char* dest, const char* src, size_t size) {
  if (!dest || size == 0) return dest;
  return trim(copy_text(dest, src, size));
}

void copy_text_bounded(char* dest, size_t size, const char* src) {
  if (!dest || size == 0) return;
  // Unlike copy_text, this leaves the bytes after the terminator untouched. strnlen reads at most
  // size-1 bytes of src.
  size_t n = src ? strnlen(src, size - 1) : 0;
  if (n) std::memcpy(dest, src, n);
  dest[n] = '\0';
}

void copy_bytes(const void* src, void* dest, size_t n) {
  // The source comes first, the reverse of memcpy; the ranges may overlap.
  if (src && dest && n) std::memmove(dest, src, n);
}

int wide_to_ansi(const wchar_t* wide, char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  out[0] = '\0';
  if (!wide) return 0;
  // wchar_t holds UTF-32 here; go through UTF-8 to the one GBK converter.
  std::string utf8;
  for (const wchar_t* p = wide; *p; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    // Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they become '?' before
    // encoding.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: 0x4E2D becomes E4 B8 AD.
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  put_gbk(out, out_size, utf8);
  return static_cast<int>(std::strlen(out));
}

int parse_first_number(const char* text) {
  if (!text) return 0;
  int value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p >= '0' && *p <= '9') {
      // The limit is exact: 2147483647 is still returned as such, while 2147483648 gives INT_MAX,
      // and further digits leave it there.
      int digit = *p - '0';
      // Saturates instead of overflowing on an absurdly long run of digits.
      value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
    } else if (value != 0) {
      // Only a non-zero value ends the scan, so a run of zeros is passed over: "00-7" gives 7. A
      // minus sign is skipped like any other character.
      break;
    }
  }
  return value;
}

int find_nth_char(const char* text, char c, int n) {
  if (!text || n <= 0) return -1;
  for (const char* p = text; *p; ++p) {
    if (*p == c && --n == 0) return static_cast<int>(p - text);
  }
  return -1;
}

char* get_after_delimiter(const char* src, char* dest, char delimiter, int n) {
  if (!dest) return dest;
  // dest is emptied before src is read, so the two must not start at the same address. dest must
  // have room for the whole rest: "a,b,c" with n = 1 gives "b,c".
  dest[0] = '\0';
  if (!src || n <= 0) return dest;
  int index = find_nth_char(src, delimiter, n);
  if (index < 0) return dest;
  const char* rest = src + index + 1;
  std::memmove(dest, rest, std::strlen(rest) + 1);
  return dest;
}

char* get_field(const char* text, char* dest, char delimiter, int n, char from, char to) {
  if (!dest) return dest;
  dest[0] = '\0';
  if (!text || n <= 0) return dest;
  const char* start = text;
  if (n > 1) {
    int index = find_nth_char(text, delimiter, n - 1);
    if (index < 0 || text[index + 1] == '\0') return dest;
    start = text + index + 1;
  }
  // A field counts only when a delimiter closes it: in "a,b,c" field 2 is "b", but field 3 comes
  // back empty.
  const char* end = std::strchr(start, delimiter);
  if (!end) return dest;
  size_t len = static_cast<size_t>(end - start);
  std::memmove(dest, start, len);
  dest[len] = '\0';
  for (size_t i = 0; i < len; ++i) {
    if (dest[i] == from) dest[i] = to;
  }
  return dest;
}

int get_param(const char* text, char delimiter, int n, char* dest, int max, char* error_text) {
  if (dest) dest[0] = '\0';
  if (!text || !dest) return 0;
  const char* p = text;
  if (n > 0) {
    // The loop's ++p also runs for the n-th delimiter, so p ends up on the character just after
    // it.
    for (int passed = 0; passed < n; ++p) {
      if (*p == '\0') {
        if (error_text) {
          // Quoting at most 160 bytes of text leaves room for the rest of the message within
          // kParamErrorSize.
          std::snprintf(error_text, kParamErrorSize, "在字符串<%.160s>中，没有第(%d)个参数", text,
                        n);
        }
        return 0;
      }
      if (*p == delimiter) ++passed;
    }
    // In "a;;b" with n = 1 the second ';' is skipped, so dest is "b" and the result is 4. Field 0
    // gets no such skip: ";b" gives an empty dest and 0, the same result as a failure, but without
    // writing error_text.
    if (*p == delimiter) ++p;
  }
  int copied = 0;
  while (*p && *p != delimiter) {
    // Tested before the copy, so exactly max characters still fit and the terminator lands at most
    // on dest[max].
    if (copied >= max) {
      dest[0] = '\0';
      if (error_text) {
        std::snprintf(error_text, kParamErrorSize,
                      "在字符串<%.160s>中，参数[%d]定义超过了允许长度%d", text, n, max);
      }
      return 0;
    }
    dest[copied++] = *p++;
  }
  dest[copied] = '\0';
  return static_cast<int>(p - text);
}

bool wildcard_match(const char* pattern, const char* text) {
  if (!pattern || !text) return false;
  // Iterative matching with one backtrack point for the last '*'.
  const char* star = nullptr;
  const char* star_text = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      star_text = text;
    } else if (((*pattern == '?' || *pattern == '_') && *text != '.') ||
               (*pattern != '\0' && *pattern != '?' && *pattern != '_' && *pattern == *text)) {
      ++pattern;
      ++text;
    } else if (star) {
      // On a mismatch the last '*' swallows one more character and matching resumes behind it. For
      // "*.txt" against "a.b.txt" the first '.' fails at 'b', and the star grows until it covers
      // "a.b". Earlier stars need no retry, since the last one can absorb any extra run.
      pattern = star + 1;
      text = ++star_text;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

void append_file(const char* path, const void* data, size_t n) {
  if (!path) return;
  FILE* file = std::fopen(path, "ab");
  if (!file) return;
  if (data && n) std::fwrite(data, 1, n, file);
  std::fclose(file);
}

void trace_to_file(const char* path, const char* text, const char* source_file, int line) {
  if (!path) return;
  FILE* file = std::fopen(path, "a");
  if (!file) return;
  char stamp[80];
  // The stamp array has the 80 bytes format_time may write.
  format_time(nullptr, 1, stamp);
  std::fprintf(file, "%s FILE:%s LINENO:%d -- [%s]\n", stamp, source_file ? source_file : "", line,
               text ? text : "");
  std::fclose(file);
}

void trace_to_file_and_console(const char* path, const char* text, const char* source_file,
                               int line) {
  trace_to_file(path, text, source_file, line);
  const char* shown = text ? text : "";
  size_t n = std::strlen(shown);
  std::fputs(shown, stdout);
  // A newline is added only when the text lacks one, which avoids blank lines on the console.
  if (n == 0 || shown[n - 1] != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
}

const char* format_time(const time_t* t, int kind, char* out) {
  // The shared buffer of the original is one per thread here, so two threads that
  // format at once never see each other's text.
  thread_local char own_buffer[80];
  // A caller's out must hold 80 bytes. With a null out, the next such call on the same thread
  // overwrites the result.
  char* buffer = out ? out : own_buffer;
  time_t when = t ? *t : std::time(nullptr);
  struct tm parts;
  local_time(&parts, when);
  const char* format;
  switch (kind) {
    case 0:
      format = "%H:%M:%S";
      break;
    case 1:
      format = "%m/%d %H:%M:%S";
      break;
    case 2:
      format = "%Y/%m/%d %H:%M:%S";
      break;
    case 3:
      format = "%Y%m%d";
      break;
    case 4:
      format = "%H%M%S";
      break;
    default:
      format = "%Y%m%d%H%M%S";
      break;
  }
  // strftime leaves the buffer's contents undefined when it returns 0, so the text is emptied.
  if (std::strftime(buffer, 80, format, &parts) == 0) buffer[0] = '\0';
  return buffer;
}

struct tm* local_time(struct tm* out, time_t t) {
  if (!out) return out;
  if (!localtime_r(&t, out)) std::memset(out, 0, sizeof(*out));
  return out;
}

int today_yyyymmdd() {
  struct tm parts;
  local_time(&parts, std::time(nullptr));
  // tm_year counts from 1900 and tm_mon from 0, hence the two corrections.
  return (parts.tm_year + 1900) * 10000 + (parts.tm_mon + 1) * 100 + parts.tm_mday;
}

int now_hhmmss() {
  const std::tm parts = local_now();
  // Leading zeros vanish in the number: 09:05:07 gives 90507.
  return parts.tm_hour * 10000 + parts.tm_min * 100 + parts.tm_sec;
}

void get_micro_time(MicroTime* out) {
  if (!out) return;
  timespec ts;
  // This clock does not follow changes of the wall clock; only differences between two readings
  // mean anything.
  clock_gettime(CLOCK_MONOTONIC, &ts);
  out->seconds = static_cast<int64_t>(ts.tv_sec);
  out->microseconds = static_cast<int64_t>(ts.tv_nsec / 1000);
}

void sleep_precision_test() {
  std::printf("Enter test count of us:");
  std::fflush(stdout);
  int count = 0;
  if (std::scanf("%d", &count) != 1) return;
  MicroTime before;
  MicroTime after;
  uint32_t ticks_before = platform::tick_count();
  get_micro_time(&before);
  platform::sleep_ms(count);
  get_micro_time(&after);
  // Unsigned subtraction stays right even if the tick counter wraps once in between.
  uint32_t ticks = platform::tick_count() - ticks_before;
  int64_t us =
      (after.seconds - before.seconds) * 1000000 + (after.microseconds - before.microseconds);
  std::printf("Sleep(%d) - Ticks:%u - pc:%u us \n", count, ticks, static_cast<unsigned>(us));
  std::fflush(stdout);
}

bool get_local_ip(unsigned char out[4]) {
  if (!out) return false;
  std::memset(out, 0, 4);
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool have_loopback = false;
  unsigned char loopback[4] = {0, 0, 0, 0};
  bool found = false;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs may list an interface without an address, so the null test must come first.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
    unsigned char bytes[4];
    // The address is in network byte order, so bytes[0] is the first dotted number in memory.
    std::memcpy(bytes, &address->sin_addr.s_addr, 4);
    if (bytes[0] == 127) {
      if (!have_loopback) std::memcpy(loopback, bytes, 4);
      have_loopback = true;
      continue;
    }
    std::memcpy(out, bytes, 4);
    found = true;
    break;
  }
  freeifaddrs(list);
  if (!found && have_loopback) {
    std::memcpy(out, loopback, 4);
    found = true;
  }
  return found;
}

int format_mac_list(const NetAdapter* adapters, int count, char* out, size_t out_size) {
  if (!adapters || !out || out_size == 0) return 0;
  int listed = 0;
  // Skipped adapters use up one of the four places too.
  for (int i = 0; i < count && i < 4; ++i) {
    const NetAdapter& adapter = adapters[i];
    if (adapter.arp_type != ARPHRD_ETHER || adapter.address_len <= 0) continue;
    // Three characters per byte for 8 bytes, plus the terminator, make 25; a 6-byte address takes
    // 17.
    char text[3 * sizeof(adapter.address) + 1];
    size_t len = 0;
    int bytes = std::min<int>(adapter.address_len, sizeof(adapter.address));
    for (int b = 0; b < bytes; ++b) {
      len += static_cast<size_t>(std::snprintf(
          text + len, sizeof(text) - len, b + 1 < bytes ? "%02X-" : "%02X", adapter.address[b]));
    }
    size_t used = std::strlen(out);
    // Appends to what out already holds. Two 6-byte addresses need 17 + 1 + 17 = 35 characters, so
    // out_size must be at least 36.
    size_t need = used + (used ? 1 : 0) + len;
    if (need + 1 > out_size) break;  // never a partial address
    if (used) out[used++] = ',';
    std::memcpy(out + used, text, len + 1);
    ++listed;
  }
  return listed;
}

int get_mac_list(char* out, size_t out_size) {
  if (!out || out_size == 0) return 0;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return 0;
  std::vector<NetAdapter> adapters;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // On Linux the AF_PACKET entries are the ones carrying the hardware address.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || !entry->ifa_name) continue;
    const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // The adapter list of the original platform never held the loopback device.
    if (link->sll_hatype == ARPHRD_LOOPBACK) continue;
    NetAdapter adapter{};
    copy_text_bounded(adapter.name, sizeof(adapter.name), entry->ifa_name);
    adapter.arp_type = link->sll_hatype;
    adapter.address_len = std::min<int>(link->sll_halen, sizeof(adapter.address));
    std::memcpy(adapter.address, link->sll_addr, static_cast<size_t>(adapter.address_len));
    adapters.push_back(adapter);
  }
  freeifaddrs(list);
  // Sorting fixes which four adapters are examined. The order is bytewise, so "eth10" comes before
  // "eth2".
  std::sort(adapters.begin(), adapters.end(), [](const NetAdapter& a, const NetAdapter& b) {
    return std::strcmp(a.name, b.name) < 0;
  });
  return format_mac_list(adapters.data(), static_cast<int>(adapters.size()), out, out_size);
}
