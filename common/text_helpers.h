// Text, time and station helpers of the common library.
//
// All texts are NUL-terminated char arrays; "in place" means the caller's buffer changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Removes trailing tab, LF, CR and blanks, then leading blanks and tabs (in place).
char* trim(char* buffer);
// Removes trailing tab, LF, CR and blanks (in place).
char* trim_right(char* buffer);
// Removes blanks and tabs at both ends (in place); null stays null.
char* trim_blanks(char* buffer);
// Cuts at the first "//", drops trailing characters below '!' and returns a pointer
// past the leading ones.
char* strip_comment(char* buffer);
// Drops trailing control characters, then cuts at the first "//"; returns the index of
// the cut (or the length when there is none).
int cut_comment(char* buffer);
// Copies at most size-1 characters, zeroes the rest of dest and always terminates it
// (size 0: nothing).
char* copy_text(char* dest, const char* src, size_t size);
char* copy_text_trim_right(char* dest, const char* src, size_t size);
char* copy_text_trim(char* dest, const char* src, size_t size);
// size 0: nothing; a shorter source is copied whole; a longer one is cut to size-1 and
// terminated. This is the one helper for text into fixed-width fields.
void copy_text_bounded(char* dest, size_t size, const char* src);
template <size_t N>
inline void copy_field(char (&dest)[N], const char* src) {
  copy_text_bounded(dest, N, src);
}
// Copies n bytes when both pointers are non-null.
void copy_bytes(const void* src, void* dest, size_t n);
// Converts a wide text to the system's multi-byte text (GBK, '?' for characters GBK
// lacks) into out, cut on a character boundary to out_size-1 bytes and terminated;
// returns its length.
int wide_to_ansi(const wchar_t* wide, char* out, size_t out_size);
// Decimal digits from the start: "ab12c3" -> 12, "0x5" -> 5; 0 when none.
int parse_first_number(const char* text);
// Index of the n-th occurrence of c, -1 when there are fewer.
int find_nth_char(const char* text, char c, int n);
// dest := everything after the n-th delimiter; empty when n <= 0 or fewer delimiters.
char* get_after_delimiter(const char* src, char* dest, char delimiter, int n);
// dest := field n (1-based) when a delimiter follows it, each `from` replaced by `to`.
char* get_field(const char* text, char* dest, char delimiter, int n, char from, char to);
// Bytes get_param writes at most into error_text (message included).
constexpr size_t kParamErrorSize = 256;
// Field n (0-based) into dest: after passing n delimiters (and one more directly following
// the n-th) the characters up to the next delimiter or the end. dest holds max+1 bytes.
// Returns the index of the character that ended the field. A missing field or one longer
// than max characters gives 0, an empty dest and, when error_text is non-null (at least
// kParamErrorSize bytes), the reason.
int get_param(const char* text, char delimiter, int n, char* dest, int max, char* error_text);
// '*' any run, '?' and '_' one character other than '.'; the whole text must match.
bool wildcard_match(const char* pattern, const char* text);
inline int int_diff(int a, int b) { return a - b; }
// Appends n raw bytes to path; nothing when the open fails.
void append_file(const char* path, const void* data, size_t n);
void trace_to_file(const char* path, const char* text, const char* source_file, int line);
void trace_to_file_and_console(const char* path, const char* text, const char* source_file,
                               int line);
// Local time (null: now) as kind 0 "%H:%M:%S", 1 "%m/%d %H:%M:%S", 2 "%Y/%m/%d %H:%M:%S",
// 3 "%Y%m%d", 4 "%H%M%S", other "%Y%m%d%H%M%S"; at most 79 characters. A null out uses
// a buffer of the calling thread.
const char* format_time(const time_t* t, int kind, char* out);
struct tm* local_time(struct tm* out, time_t t);
int today_yyyymmdd();
// The local time of day as hhmmss, from local_now() (common/clock.h: a test may replace it).
int now_hhmmss();
// A monotonic time: whole seconds and the microseconds (0..999999) past them.
struct MicroTime {
  int64_t seconds;
  int64_t microseconds;
};
void get_micro_time(MicroTime* out);
// Console diagnostic: reads a count of milliseconds from standard input, sleeps that long
// and prints the tick-count and monotonic-clock durations.
void sleep_precision_test();
// The first IPv4 address of this host (not loopback when another exists; loopback when
// it is the only one). False, and out 0.0.0.0, when there is none.
bool get_local_ip(unsigned char out[4]);
// Up to four Ethernet MAC addresses "00-1A-2B-3C-4D-5E" joined by ','; out must hold an
// empty text on entry. The network adapters (loopback excluded) are taken in name order
// and only the first four are examined. Returns the number listed (0: none, out
// unchanged). An address that does not fit into out_size is left out whole.
int get_mac_list(char* out, size_t out_size);
// One network adapter as get_mac_list sees it.
struct NetAdapter {
  char name[64];
  unsigned arp_type;  // ARPHRD_ETHER (1) for Ethernet
  unsigned char address[8];
  int address_len;
};
// The listing step of get_mac_list over adapters already in order.
int format_mac_list(const NetAdapter* adapters, int count, char* out, size_t out_size);
