#include "common/string_list.h"

#include <cstring>
#include <iterator>

namespace {

// Fields and trimmed items are held in a work buffer of this size: longer ones keep
// their first kWorkBufferSize-1 characters.
constexpr size_t kWorkBufferSize = 4096;
constexpr size_t kMaxField = kWorkBufferSize - 1;
const char kBlankItem[] = " ";

}  // namespace

CSList::CSList() = default;

CSList::~CSList() = default;

bool CSList::Add(const char* text) {
  items_.emplace_back(text ? text : "");
  ++count_;
  return true;
}

void CSList::Clear() {
  items_.clear();
  count_ = 0;
}

void CSList::Split(const char* text, char delimiter) {
  Clear();
  delim_[0] = delimiter;
  delim_[1] = '\0';
  if (!text) text = "";
  auto add_field = [this](const char* start, size_t len) {
    if (len == 0) {
      Add(kBlankItem);
    } else {
      items_.emplace_back(start, len < kMaxField ? len : kMaxField);
      ++count_;
    }
  };
  const char* start = text;
  for (const char* p = text;; ++p) {
    // A NUL delimiter never splits: the text simply ends.
    if (*p == '\0') {
      add_field(start, static_cast<size_t>(p - start));
      break;
    }
    if (*p == delimiter) {
      add_field(start, static_cast<size_t>(p - start));
      start = p + 1;
    }
  }
}

const char* CSList::GetItem(int i) const {
  if (i < 0 || i >= count_) return kBlankItem;
  auto it = items_.begin();
  std::advance(it, i);
  return it->c_str();
}

void CSList::SetItem(const char* text, int i) {
  if (i < 0 || i >= count_) return;
  auto it = items_.begin();
  std::advance(it, i);
  it->assign(text ? text : "");
}

void CSList::Trim(char* buffer) {
  if (!buffer) return;
  size_t n = std::strlen(buffer);
  while (n > 0 && (buffer[n - 1] == ' ' || buffer[n - 1] == '\t')) --n;
  buffer[n] = '\0';
  size_t start = 0;
  while (buffer[start] == ' ' || buffer[start] == '\t') ++start;
  if (start) std::memmove(buffer, buffer + start, n - start + 1);
}

int CSList::GetBuff(char* out, bool trim) const {
  if (!out) return 0;
  size_t len = 0;
  char work[kWorkBufferSize];
  for (const std::string& item : items_) {
    const char* piece = item.c_str();
    size_t piece_len = item.size();
    if (trim) {
      piece_len = piece_len < kMaxField ? piece_len : kMaxField;
      std::memcpy(work, item.data(), piece_len);
      work[piece_len] = '\0';
      Trim(work);
      piece = work;
      piece_len = std::strlen(work);
    }
    std::memcpy(out + len, piece, piece_len);
    len += piece_len;
    if (delim_[0] != '\0') out[len++] = delim_[0];
  }
  out[len] = '\0';
  // The last character goes (the last delimiter; without a delimiter, the item's last
  // character). Nothing goes when the joined text is empty.
  if (len > 0) out[len - 1] = '\0';
  return static_cast<int>(len);
}
