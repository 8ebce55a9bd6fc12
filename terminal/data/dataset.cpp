/*
 * Keeps a typed in-memory table: records found by stable bookmarks, a sorted and filtered view of
 * them in order_, key indexes, a cursor and one edit buffer. A change starts with edit() or
 * append(), goes through set_value() or set_text() into buffer_, and reaches the table in post(),
 * which checks the unique indexes and then updates the record, the indexes, the change log and the
 * view. Observers hear of a change in before/after pairs, and between disable_controls() and
 * enable_controls() a whole batch is folded into one reset. Linked detail datasets filter
 * themselves by the master's current record and refresh through master_moved() when that record or
 * its link fields change.
 */
#include "terminal/data/dataset.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "common/gbk.h"
#include "terminal/data/display_format.h"
#include "terminal/data/price_text.h"

namespace terminal {

namespace {

// The value getters return references, so the answer for a missing record must be an object that
// outlives the call.
const Value kNull;

// Bytes of the first max_chars characters of a UTF-8 text.
size_t utf8_prefix(std::string_view text, size_t max_chars) {
  // A byte whose top two bits are not 10 starts a character. The cut falls on such a byte, so no
  // character is split: "沪深300" with max_chars 3 gives 7 bytes (3 + 3 + 1). A text with no more
  // than max_chars characters keeps its full size.
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (chars == max_chars) return i;
      ++chars;
    }
  }
  return text.size();
}

size_t utf8_length(std::string_view text) {
  size_t chars = 0;
  for (char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Blanks and one leading '+' are stripped first because from_chars accepts neither. The number
// must reach the end of the text: "12a" stops at the 'a' and fails, and an overflow shows in r.ec.
// *out may have been written even when the answer is false.
bool parse_int(std::string_view s, int64_t* out) {
  s = trim_blanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Works like parse_int, with one more test: from_chars reads "inf" and "nan" as numbers, and
// isfinite turns them down.
bool parse_double(std::string_view s, double* out) {
  s = trim_blanks(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(*out);
}

// Any other text, the empty one included, returns false and leaves *out untouched, so a caller's
// default survives.
bool parse_bool(std::string_view s, bool* out) {
  s = trim_blanks(s);
  std::string lower;
  for (char c : s) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower == "true" || lower == "1" || lower == "t" || lower == "y" || lower == "yes") {
    *out = true;
    return true;
  }
  if (lower == "false" || lower == "0" || lower == "f" || lower == "n" || lower == "no") {
    *out = false;
    return true;
  }
  return false;
}

// "h:mm[:ss[.zzz]]" to milliseconds since midnight.
bool parse_time(std::string_view s, int64_t* out) {
  // "9:05:30.5" fills parts with 9, 5 and 30 and millis with 500, which gives 32730 * 1000 + 500 =
  // 32730500. *out is written only on success.
  s = trim_blanks(s);
  int parts[3] = {0, 0, 0};
  int millis = 0;
  int n = 0;
  size_t i = 0;
  while (n < 3) {
    size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // Each part needs one or two digits, so "9::30" and "009:30" both fail here.
    if (i == start || i - start > 2) return false;
    parts[n++] = std::atoi(std::string(s.substr(start, i - start)).c_str());
    if (i == s.size()) break;
    if (s[i] == '.' && n == 3) break;
    if (s[i] != ':') return false;
    ++i;
  }
  // Hours alone are not a time; minutes are required, seconds are optional and stay 0.
  if (n < 2) return false;
  if (i < s.size()) {
    if (s[i] != '.') return false;
    std::string_view z = s.substr(i + 1);
    if (z.empty() || z.size() > 3) return false;
    for (char c : z) {
      if (c < '0' || c > '9') return false;
    }
    millis = std::atoi(std::string(z).c_str());
    // The fraction is scaled by its number of digits: ".5" is 500 ms, ".25" is 250 ms and ".125"
    // stays 125 ms.
    for (size_t k = z.size(); k < 3; ++k) millis *= 10;
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  *out = ((parts[0] * 60 + parts[1]) * 60 + parts[2]) * 1000LL + millis;
  return true;
}

// Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as 0.3, not
// 0.30000000000000004. index_key() uses this text too, so a change of precision also changes which
// doubles share an index key.
std::string plain_double(double v) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

// Milliseconds are cut off, not rounded: 32730500 shows as 09:05:30.
std::string time_text(int64_t ms) {
  char buf[16];
  int64_t s = ms / 1000;
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(s / 3600),
                static_cast<int>(s / 60 % 60), static_cast<int>(s % 60));
  return buf;
}

// Orders null first, then numbers (compared as numbers), bools and texts.
int compare_values(const Value& a, const Value& b) {
  // Numbers and bools share one rank, so integer 2 equals double 2.0 and true equals 1. Text has
  // its own rank above them and is never parsed: the text "5" sorts after the number 100.
  auto rank = [](const Value& v) {
    if (is_null(v)) return 0;
    if (std::holds_alternative<std::string>(v)) return 2;
    return 1;
  };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (ra == 0) return 0;
  if (ra == 2) {
    int c = std::get<std::string>(a).compare(std::get<std::string>(b));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  // Two integers are compared as integers, because a double cannot tell neighbouring values apart
  // beyond 2^53.
  if (std::holds_alternative<int64_t>(a) && std::holds_alternative<int64_t>(b)) {
    int64_t x = std::get<int64_t>(a), y = std::get<int64_t>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  auto num = [](const Value& v) {
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v)) return *d;
    return std::get<bool>(v) ? 1.0 : 0.0;
  };
  double x = num(a), y = num(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Keeps ids ascending, which drop_key() relies on for its binary search and find() and lookup()
// for returning the lowest id. New records get the highest id so far, so they usually take the
// cheap push_back; an edited record that changes its key may have to go in the middle.
void add_key(std::vector<Bookmark>& ids, Bookmark id) {
  if (ids.empty() || ids.back() < id) {
    ids.push_back(id);
  } else {
    ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
  }
}

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// A partial match is a prefix match: "IF24" finds "IF2406". The size test comes first so that
// have[i] stays within the text. Only ASCII letters are folded; the bytes of other characters must
// be equal.
bool text_matches(const std::string& have, const std::string& want, bool nocase, bool partial) {
  if (partial ? have.size() < want.size() : have.size() != want.size()) return false;
  for (size_t i = 0; i < want.size(); ++i) {
    if (nocase ? fold(have[i]) != fold(want[i]) : have[i] != want[i]) return false;
  }
  return true;
}

}  // namespace

Dataset::Dataset(std::string name, std::vector<FieldDef> fields)
    : name_(std::move(name)),
      fields_(std::move(fields)),
      get_text_(fields_.size()),
      set_text_(fields_.size()) {}

// Links between master and detail are plain pointers on both sides, so both are cut here.
// Whichever of the two is destroyed first, the other keeps no dangling pointer.
Dataset::~Dataset() {
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  for (Dataset* detail : details_) detail->master_ = nullptr;
}

// Names match without regard to ASCII case, and the first match wins. -1 means no such field;
// require_field() turns that into an abort.
int Dataset::field_index(std::string_view name) const {
  for (size_t i = 0; i < fields_.size(); ++i) {
    const std::string& f = fields_[i].name;
    if (f.size() != name.size()) continue;
    size_t k = 0;
    while (k < f.size() && fold(f[k]) == fold(name[k])) ++k;
    if (k == f.size()) return static_cast<int>(i);
  }
  return -1;
}

int Dataset::require_field(std::string_view name) const {
  int i = field_index(name);
  if (i < 0) {
    std::fprintf(stderr, "dataset %s has no field %.*s\n", name_.c_str(),
                 static_cast<int>(name.size()), name.data());
    std::abort();  // a misspelt field name is a programming error
  }
  return i;
}

// A bookmark is a running id, and its slot is b - base_id_. Deleting a record empties its slot
// without shifting the others, so the remaining bookmarks stay good. empty() and load_records()
// raise base_id_ to next_id_, after which each earlier bookmark falls below the range and gives
// null.
Dataset::Record* Dataset::record(Bookmark b) {
  if (b < base_id_ || b >= next_id_) return nullptr;
  return slots_[b - base_id_].get();
}

const Dataset::Record* Dataset::record(Bookmark b) const {
  if (b < base_id_ || b >= next_id_) return nullptr;
  return slots_[b - base_id_].get();
}

// ---- structure ------------------------------------------------------------------------

std::string Dataset::index_key(const Index& index, const std::vector<Value>& values) const {
  // Builds one text from the indexed fields in index order. The type letter keeps the text "1"
  // (s1) apart from the integer 1 (i1), and the closing separator keeps "AB","C" apart from
  // "A","BC". Example: text IF and integer 3 give sIF, separator, i3, separator. Callers pass a
  // full-width value row, even if only the indexed fields are filled.
  std::string key;
  for (int f : index.fields) {
    const Value& v = values[static_cast<size_t>(f)];
    if (is_null(v)) {
      key += '\x01';
    } else if (auto* s = std::get_if<std::string>(&v)) {
      key += 's';
      key += *s;
    } else if (auto* i = std::get_if<int64_t>(&v)) {
      key += 'i';
      key += std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&v)) {
      key += 'd';
      key += plain_double(*d);
    } else {
      key += std::get<bool>(v) ? "b1" : "b0";
    }
    key += '\x1f';
  }
  return key;
}

// Records already in the table are entered too, so an index may be added after loading. Existing
// duplicates are not looked for here; check_unique() tests the values of later posts.
void Dataset::add_index(std::string name, const std::vector<std::string>& fields, bool unique) {
  Index index;
  index.name = std::move(name);
  for (const auto& f : fields) index.fields.push_back(require_field(f));
  index.unique = unique;
  for (Bookmark id = base_id_; id < next_id_; ++id) {
    if (const Record* r = record(id)) add_key(index.keys[index_key(index, r->values)], id);
  }
  indexes_.push_back(std::move(index));
}

void Dataset::set_sort(const std::vector<SortField>& order) {
  sort_fields_.clear();
  sort_descending_.clear();
  for (const auto& s : order) {
    sort_fields_.push_back(require_field(s.field));
    sort_descending_.push_back(s.descending);
  }
  rebuild_order();
}

// The id breaks ties, so two different records never compare equal. That gives std::sort and the
// search in position_for() one definite order, and among equal sort keys the older record comes
// first, also when the field sorts descending.
bool Dataset::less(const std::vector<Value>& a, Bookmark ida, const std::vector<Value>& b,
                   Bookmark idb) const {
  for (size_t k = 0; k < sort_fields_.size(); ++k) {
    size_t f = static_cast<size_t>(sort_fields_[k]);
    int c = compare_values(a[f], b[f]);
    if (c != 0) return sort_descending_[k] ? c > 0 : c < 0;
  }
  return ida < idb;
}

// Gives the number of rows that sort before the values, which is the row where they belong. Each
// id in order_ is dereferenced, so order_ must never hold the id of a deleted record, and stored
// values must not change before the position has been looked up.
size_t Dataset::position_for(const std::vector<Value>& values, Bookmark id) const {
  return order_.lower_bound([&](Bookmark x) { return less(record(x)->values, x, values, id); });
}

// The filter is applied_key_, the copy taken at the last refresh, not the master's present values.
// order_ was built with the same copy, so the two agree until master_moved() replaces it and
// rebuilds.
bool Dataset::visible(const std::vector<Value>& values) const {
  if (!master_attached()) return true;
  for (size_t k = 0; k < detail_fields_.size(); ++k) {
    if (compare_values(values[static_cast<size_t>(detail_fields_[k])], applied_key_[k]) != 0) {
      return false;
    }
  }
  return true;
}

// Within a batch the first change sends before_reset and later ones send nothing;
// enable_controls() sends the matching after_reset. Call this before order_ or a stored value
// changes, so that observers get the notice while the old rows still stand.
void Dataset::note_structure_change() {
  if (disabled_ > 0 && !batch_changed_) {
    batch_changed_ = true;
    for (DatasetObserver* o : observers_) o->before_reset();
  }
}

// Builds the new view aside and swaps it in between the two reset notices, so observers never meet
// a half-sorted one.
void Dataset::rebuild_order() {
  std::vector<Bookmark> ids;
  ids.reserve(live_);
  for (Bookmark id = base_id_; id < next_id_; ++id) {
    const Record* r = record(id);
    if (r && visible(r->values)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), [&](Bookmark a, Bookmark b) {
    return less(record(a)->values, a, record(b)->values, b);
  });
  note_structure_change();
  notify([](DatasetObserver* o) { o->before_reset(); });
  order_.assign(ids);
  notify([](DatasetObserver* o) { o->after_reset(); });
  // The cursor stays with its record, whatever row that now has. If the record is hidden or gone,
  // the cursor goes to the first row, or to -1 in an empty view.
  int row = row_of(cursor_id_);
  set_cursor(row >= 0 ? row : (order_.empty() ? -1 : 0));
}

void Dataset::index_add(Bookmark id, const std::vector<Value>& values) {
  for (Index& index : indexes_) add_key(index.keys[index_key(index, values)], id);
}

namespace {

// An entry whose last id goes is erased. find() and lookup() take the first id of an entry without
// a test, so an empty list must never stay in the index.
template <class Index>
void drop_key(Index& index, const std::string& key, Bookmark id) {
  auto it = index.keys.find(key);
  if (it == index.keys.end()) return;
  std::vector<Bookmark>& ids = it->second;
  auto at = std::lower_bound(ids.begin(), ids.end(), id);
  if (at != ids.end() && *at == id) ids.erase(at);
  if (ids.empty()) index.keys.erase(it);
}

}  // namespace

void Dataset::index_remove(Bookmark id, const std::vector<Value>& values) {
  for (Index& index : indexes_) drop_key(index, index_key(index, values), id);
}

// Needs the values from before and after the change, because the old key is rebuilt from the
// former. Indexes whose fields did not change are skipped.
void Dataset::index_update(Bookmark id, const std::vector<Value>& before,
                           const std::vector<Value>& after) {
  for (Index& index : indexes_) {
    bool same = true;
    for (int f : index.fields) {
      // Equal in comparison is not enough: integer 1 and double 1.0 compare equal but have the
      // keys i1 and d1, so the type must match as well.
      same = same &&
             compare_values(before[static_cast<size_t>(f)], after[static_cast<size_t>(f)]) == 0 &&
             before[static_cast<size_t>(f)].index() == after[static_cast<size_t>(f)].index();
    }
    if (same) continue;
    drop_key(index, index_key(index, before), id);
    add_key(index.keys[index_key(index, after)], id);
  }
}

// self is the record being edited, which may keep its own key; an insert passes 0. Null counts as
// a value like any other, so two records with null in a single-field unique index collide. The
// message joins the titles of the index's fields.
bool Dataset::check_unique(const std::vector<Value>& values, Bookmark self,
                           std::string* error) const {
  for (const Index& index : indexes_) {
    if (!index.unique) continue;
    auto found = index.keys.find(index_key(index, values));
    if (found == index.keys.end()) continue;
    for (Bookmark other : found->second) {
      if (other == self) continue;
      if (error) {
        std::string names;
        for (int f : index.fields) {
          if (!names.empty()) names += ", ";
          names += field(f).title();
        }
        *error = names + "重复: 已有相同的记录";
      }
      return false;
    }
  }
  return true;
}

// ---- cursor ---------------------------------------------------------------------------

void Dataset::set_cursor(int row) {
  // The central cursor step. It clears both end flags unless there is no row, so callers that want
  // eof_ or bof_ set them afterwards. Observers are told when the row or the id changed, details
  // only when the id did. During a batch the details are left to enable_controls(). row must be -1
  // or a valid row.
  Bookmark old_id = cursor_id_;
  int old_row = cursor_row_;
  cursor_row_ = row;
  cursor_id_ = row >= 0 ? order_.at(static_cast<size_t>(row)) : 0;
  eof_ = bof_ = row < 0;
  if (old_row != cursor_row_ || old_id != cursor_id_) {
    notify([&](DatasetObserver* o) { o->cursor_moved(cursor_row_); });
  }
  if (old_id != cursor_id_ && disabled_ == 0) {
    for (Dataset* d : details_) d->master_moved();
  }
}

// Like the other cursor moves, this posts a pending edit first; if the post is refused, the cursor
// stays and the edit remains open.
void Dataset::first() {
  if (state_ != State::kBrowse && !post()) return;
  set_cursor(order_.empty() ? -1 : 0);
  bof_ = true;
  eof_ = order_.empty();
}

void Dataset::last() {
  if (state_ != State::kBrowse && !post()) return;
  set_cursor(static_cast<int>(order_.size()) - 1);
  eof_ = true;
  bof_ = order_.empty();
}

// eof_ is set only by a step beyond the last row, not by arriving on it, so a loop that runs until
// eof still handles the last record. prior() mirrors this with bof_ at row 0.
void Dataset::next() {
  if (state_ != State::kBrowse && !post()) return;
  if (cursor_row_ + 1 < record_count()) {
    set_cursor(cursor_row_ + 1);
  } else {
    eof_ = true;
  }
}

void Dataset::prior() {
  if (state_ != State::kBrowse && !post()) return;
  if (cursor_row_ > 0) {
    set_cursor(cursor_row_ - 1);
  } else {
    bof_ = true;
  }
}

bool Dataset::move_to(int row) {
  if (row < 0 || row >= record_count()) return false;
  if (state_ != State::kBrowse && !post()) return false;
  set_cursor(row);
  return true;
}

Bookmark Dataset::bookmark() const { return cursor_id_; }

Bookmark Dataset::bookmark_at(int row) const {
  if (row < 0 || row >= record_count()) return 0;
  return order_.at(static_cast<size_t>(row));
}

// -1 covers both a bookmark with no record and a record the master filter hides. The visibility
// test comes first because a hidden record has no place in order_.
int Dataset::row_of(Bookmark b) const {
  const Record* r = record(b);
  if (!r || !visible(r->values)) return -1;
  return static_cast<int>(order_.row_of(b, r->chunk));
}

bool Dataset::goto_bookmark(Bookmark b) {
  int row = row_of(b);
  return row >= 0 && move_to(row);
}

// ---- search ---------------------------------------------------------------------------

bool Dataset::locate(const std::vector<std::string>& names, const std::vector<Value>& wanted,
                     LocateOptions options) {
  // Moves the cursor to the topmost visible match. Wanted values are first converted to the field
  // types, since an integer 5 sought in a double field would otherwise build the key i5 and miss
  // d5. A value that cannot be converted finds nothing. On failure the cursor does not move.
  if (names.size() != wanted.size() || names.empty()) return false;
  std::vector<int> fields;
  std::vector<Value> values;
  for (size_t k = 0; k < names.size(); ++k) {
    int f = require_field(names[k]);
    bool ok = true;
    Value v = coerce(f, wanted[k], &ok);
    if (!ok) return false;
    // Coercion would cut the text to the field size: in a field of 4 characters, "ABCDE" would
    // become "ABCD" and find the wrong record.
    if (field(f).is_text() && std::holds_alternative<std::string>(wanted[k])) {
      v = wanted[k];  // a search text is never cut
    }
    fields.push_back(f);
    values.push_back(std::move(v));
  }
  if (!options.case_insensitive && !options.partial) {
    for (const Index& index : indexes_) {
      // The index serves only if it has the same fields in the same order, and only for exact
      // searches, as its keys hold whole values in their original case.
      if (index.fields != fields) continue;
      std::vector<Value> probe(fields_.size());
      for (size_t k = 0; k < fields.size(); ++k) probe[static_cast<size_t>(fields[k])] = values[k];
      auto found = index.keys.find(index_key(index, probe));
      if (found == index.keys.end()) return false;
      if (found->second.size() > 64) break;  // many share the key: the scan finds the first sooner
      // The index lists ids by age and includes hidden records, so the topmost row has to be
      // picked from those that have one.
      int best = -1;
      for (Bookmark id : found->second) {
        int row = row_of(id);
        if (row >= 0 && (best < 0 || row < best)) best = row;
      }
      return best >= 0 && move_to(best);
    }
  }
  // Walks the view from the top; returning false from the callback ends the walk. Case and prefix
  // options act on text against text, and other pairs go through compare_values(), where null
  // matches null.
  int row = 0, found = -1;
  order_.for_each([&](Bookmark id) {
    const Record* r = record(id);
    bool match = true;
    for (size_t k = 0; k < fields.size() && match; ++k) {
      const Value& have = r->values[static_cast<size_t>(fields[k])];
      const auto* want_text = std::get_if<std::string>(&values[k]);
      const auto* have_text = std::get_if<std::string>(&have);
      if (want_text && have_text) {
        match = text_matches(*have_text, *want_text, options.case_insensitive, options.partial);
      } else {
        match = compare_values(have, values[k]) == 0;
      }
    }
    if (match) {
      found = row;
      return false;
    }
    ++row;
    return true;
  });
  return found >= 0 && move_to(found);
}

// Looks in the index of that name without moving the cursor and without the master filter, so the
// record found may have no row. Among several records with the key, the one with the lowest id is
// returned. 0 stands for an unknown index, a wrong number of key values, a value that does not
// convert or no match. Unlike in locate(), key texts are cut to the field size, as stored ones
// are.
Bookmark Dataset::find(std::string_view name, const std::vector<Value>& key) const {
  for (const Index& index : indexes_) {
    if (index.name != name) continue;
    if (key.size() != index.fields.size()) return 0;
    std::vector<Value> probe(fields_.size());
    for (size_t k = 0; k < key.size(); ++k) {
      bool ok = true;
      probe[static_cast<size_t>(index.fields[k])] = coerce(index.fields[k], key[k], &ok);
      if (!ok) return 0;
    }
    auto found = index.keys.find(index_key(index, probe));
    return found == index.keys.end() ? 0 : *found->second.begin();
  }
  return 0;
}

// Reads result_field from the first record, by id, whose key_field equals key, hidden records
// included. An index on just that field saves the scan; both ways pick the lowest id. Null is
// returned when nothing matches, which looks the same as a null stored in the result field.
Value Dataset::lookup(std::string_view key_field, const Value& key,
                      std::string_view result_field) const {
  int kf = require_field(key_field);
  int rf = require_field(result_field);
  bool ok = true;
  Value probe = coerce(kf, key, &ok);
  if (!ok) return Value();
  for (const Index& index : indexes_) {
    if (index.fields.size() != 1 || index.fields[0] != kf) continue;
    std::vector<Value> values(fields_.size());
    values[static_cast<size_t>(kf)] = probe;
    auto found = index.keys.find(index_key(index, values));
    return found == index.keys.end()
               ? Value()
               : record(*found->second.begin())->values[static_cast<size_t>(rf)];
  }
  for (Bookmark id = base_id_; id < next_id_; ++id) {
    const Record* r = record(id);
    if (r && compare_values(r->values[static_cast<size_t>(kf)], probe) == 0) {
      return r->values[static_cast<size_t>(rf)];
    }
  }
  return Value();
}

// ---- values ---------------------------------------------------------------------------

Value Dataset::coerce(int f, const Value& v, bool* ok) const {
  *ok = true;
  // Null fits each field type. The rest is converted to the field's own type, so that stored
  // values, search values and index keys share one form. Callers must test *ok before they use the
  // result.
  if (is_null(v)) return v;
  const FieldDef& def = field(f);
  if (def.is_text()) {
    std::string text;
    if (auto* s = std::get_if<std::string>(&v)) {
      text = *s;
    } else if (auto* i = std::get_if<int64_t>(&v)) {
      text = std::to_string(*i);
    } else if (auto* d = std::get_if<double>(&v)) {
      text = plain_double(*d);
    } else {
      text = std::get<bool>(v) ? "True" : "False";
    }
    // Length is counted in characters, not bytes. Secrets are exempt: their stored form may be
    // longer than the field size, and a cut would destroy it.
    if (def.size > 0 && !def.secret) text.resize(utf8_prefix(text, static_cast<size_t>(def.size)));
    return text;
  }
  if (def.type == FieldType::kDouble) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    if (auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    double d = 0;
    *ok = parse_double(std::get<std::string>(v), &d);
    return d;
  }
  if (def.type == FieldType::kBool) {
    if (auto* b = std::get_if<bool>(&v)) return *b;
    if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0;
    bool b = false;
    *ok = parse_bool(std::get<std::string>(v), &b);
    return b;
  }
  int64_t n = 0;
  if (auto* i = std::get_if<int64_t>(&v)) {
    n = *i;
  } else if (auto* d = std::get_if<double>(&v)) {
    // llround is undefined outside the int64 range, which ends near 9.22e18. The negated test also
    // catches NaN, since each comparison with NaN is false. Within the range, halves round away
    // from zero: 2.5 becomes 3.
    if (!(std::fabs(*d) < 9.2e18)) {
      *ok = false;
      return Value();
    }
    n = std::llround(*d);
  } else if (auto* b = std::get_if<bool>(&v)) {
    n = *b ? 1 : 0;
  } else if (def.type == FieldType::kTime) {
    *ok = parse_time(std::get<std::string>(v), &n);
  } else {
    *ok = parse_int(std::get<std::string>(v), &n);
  }
  // The value is held as int64 for all integer types, so the narrower limits are checked here: 32
  // bits for the first two, and 0 to 86399999 ms, one day, for a time.
  if (def.type == FieldType::kInt32 || def.type == FieldType::kAutoInc) {
    *ok =
        *ok && n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max();
  } else if (def.type == FieldType::kTime) {
    *ok = *ok && n >= 0 && n < 86400000;
  }
  return *ok ? Value(n) : Value();
}

// While a record is edited or inserted this reads buffer_, otherwise the cursor's stored record.
// The reference points into one of them, so copy the value before a call that posts, cancels or
// removes.
const Value& Dataset::value(int f) const {
  if (state_ != State::kBrowse) return buffer_[static_cast<size_t>(f)];
  const Record* r = record(cursor_id_);
  return r ? r->values[static_cast<size_t>(f)] : kNull;
}

const Value& Dataset::value(std::string_view f) const { return value(require_field(f)); }

const Value& Dataset::value_at(int row, int f) const { return record_value(bookmark_at(row), f); }

// Reads the stored record even while it is being edited; pending input is visible only through
// value().
const Value& Dataset::record_value(Bookmark b, int f) const {
  const Record* r = record(b);
  return r ? r->values[static_cast<size_t>(f)] : kNull;
}

// Skips the field's display handler, unlike display_text(). Null gives an empty text, numbers go
// through format_value().
std::string Dataset::as_string(std::string_view f) const {
  int i = require_field(f);
  const Value& v = value(i);
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (is_null(v)) return std::string();
  return format_value(i, v);
}

// Null gives 0, as does a text that does not begin with a number. A double is rounded, not cut:
// 2.5 gives 3.
int64_t Dataset::as_int(std::string_view f) const {
  const Value& v = value(f);
  if (auto* i = std::get_if<int64_t>(&v)) return *i;
  if (auto* d = std::get_if<double>(&v)) return static_cast<int64_t>(std::llround(*d));
  if (auto* b = std::get_if<bool>(&v)) return *b;
  int64_t n = 0;
  if (auto* s = std::get_if<std::string>(&v)) parse_int(*s, &n);
  return n;
}

double Dataset::as_double(std::string_view f) const {
  const Value& v = value(f);
  if (auto* d = std::get_if<double>(&v)) return *d;
  if (auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  double d = 0;
  if (auto* s = std::get_if<std::string>(&v)) parse_double(*s, &d);
  return d;
}

bool Dataset::as_bool(std::string_view f) const {
  const Value& v = value(f);
  if (auto* b = std::get_if<bool>(&v)) return *b;
  if (auto* i = std::get_if<int64_t>(&v)) return *i != 0;
  if (auto* d = std::get_if<double>(&v)) return *d != 0;
  bool b = false;
  if (auto* s = std::get_if<std::string>(&v)) parse_bool(*s, &b);
  return b;
}

// The way in for program code: it converts the value but checks neither the field's limits nor its
// characters, and it cuts a long text where set_text() refuses it. A failed conversion leaves the
// buffer as it was. Outside edit and insert it does nothing and returns false.
bool Dataset::set_value(int f, Value v) {
  if (state_ == State::kBrowse || f < 0 || f >= field_count()) return false;
  bool ok = true;
  Value c = coerce(f, v, &ok);
  if (!ok) return false;
  buffer_[static_cast<size_t>(f)] = std::move(c);
  return true;
}

bool Dataset::set_value(std::string_view f, Value v) {
  return set_value(require_field(f), std::move(v));
}

// The way in for typed text, with a message for each refusal. Whatever is refused leaves buffer_
// unchanged, so the user can correct the input.
bool Dataset::set_text(int f, std::string_view text, std::string* error) {
  std::string ignored;
  // From here on error is never null, so the branches below and the field's handler can write to
  // it without a test.
  if (!error) error = &ignored;
  if (state_ == State::kBrowse) {
    *error = "数据集不在编辑状态";
    return false;
  }
  const FieldDef& def = field(f);
  // A handler replaces the checks that follow, which is how a secret field can be filled at all.
  if (set_text_[static_cast<size_t>(f)])
    return set_text_[static_cast<size_t>(f)](*this, f, text, error);
  if (def.type == FieldType::kAutoInc) {
    *error = def.title() + "不能修改";
    return false;
  }
  if (def.secret) {  // a secret is typed only through the handler that seals it
    *error = def.title() + "无法加密保存";
    return false;
  }
  if (def.is_text()) {
    if (def.size > 0 && !def.secret && utf8_length(text) > static_cast<size_t>(def.size)) {
      *error = def.title() + "最多" + std::to_string(def.size) + "个字符";
      return false;
    }
    if (texts_gbk_only_) {
      if (const std::string bad = first_outside_gbk(text); !bad.empty()) {
        *error = def.title() + "中的字符\"" + bad + "\"无法以GBK发送，请改用其他字符";
        return false;
      }
    }
    buffer_[static_cast<size_t>(f)] = std::string(text);
    return true;
  }
  // In a field that is not text, blank input clears the value to null. In a text field it is
  // stored as typed, so an empty text there is not null.
  if (trim_blanks(text).empty()) {
    buffer_[static_cast<size_t>(f)] = Value();
    return true;
  }
  bool ok = true;
  Value v = coerce(f, std::string(text), &ok);
  if (!ok) {
    *error = def.title() + ": \"" + std::string(text) + "\"不是有效的" +
             (def.type == FieldType::kTime   ? "时间"
              : def.type == FieldType::kBool ? "逻辑值"
                                             : "数值");
    return false;
  }
  // Limits are inclusive and are compared as doubles; for a time field they are milliseconds. They
  // belong on fields whose value is a double or an integer, since std::get throws for a bool.
  if (def.min_value || def.max_value) {
    double d = std::holds_alternative<double>(v) ? std::get<double>(v)
                                                 : static_cast<double>(std::get<int64_t>(v));
    if ((def.min_value && d < *def.min_value) || (def.max_value && d > *def.max_value)) {
      if (!def.max_value) {
        *error = def.title() + "不能小于" + plain_double(*def.min_value);
      } else if (!def.min_value) {
        *error = def.title() + "不能大于" + plain_double(*def.max_value);
      } else {
        *error = def.title() + "必须在" + plain_double(*def.min_value) + "和" +
                 plain_double(*def.max_value) + "之间";
      }
      return false;
    }
  }
  buffer_[static_cast<size_t>(f)] = std::move(v);
  return true;
}

std::string Dataset::format_value(int f, const Value& v) const {
  const FieldDef& def = field(f);
  if (is_null(v)) return std::string();
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  if (auto* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (def.type == FieldType::kTime) return time_text(std::get<int64_t>(v));
  double d = std::holds_alternative<double>(v) ? std::get<double>(v)
                                               : static_cast<double>(std::get<int64_t>(v));
  // The API's "no value" (the largest double) is shown as such, never as its digits.
  if (!HasValue(d)) return "-";
  if (!def.format.empty()) return format_number(d, def.format);
  // Printed from the integer itself, because d has lost the low digits of values beyond 2^53.
  if (auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
  return plain_double(d);
}

std::string Dataset::display_text(int f) const {
  const Value& v = value(f);
  if (get_text_[static_cast<size_t>(f)]) return get_text_[static_cast<size_t>(f)](*this, v, f);
  return format_value(f, v);
}

// The handler gets the value of this row, but the dataset it is handed still stands on the cursor.
// A handler that reads further fields through value() sees the cursor's record, not this row.
std::string Dataset::display_text_at(int row, int f) const {
  const Value& v = value_at(row, f);
  if (get_text_[static_cast<size_t>(f)]) return get_text_[static_cast<size_t>(f)](*this, v, f);
  return format_value(f, v);
}

void Dataset::set_get_text(std::string_view f, GetText handler) {
  get_text_[static_cast<size_t>(require_field(f))] = std::move(handler);
}

void Dataset::set_set_text(std::string_view f, SetText handler) {
  set_text_[static_cast<size_t>(require_field(f))] = std::move(handler);
}

// ---- editing --------------------------------------------------------------------------

bool Dataset::edit() {
  // Calling it again during an edit or an insert keeps the buffer and what was typed. Otherwise
  // the stored record is copied, so cancel() has nothing to restore. False means there is no
  // current record.
  if (state_ != State::kBrowse) return true;
  const Record* r = record(cursor_id_);
  if (!r) return false;
  buffer_ = r->values;
  state_ = State::kEdit;
  return true;
}

// Opens a blank record in buffer_ only; the table, the view and the cursor do not change until
// post().
bool Dataset::append() {
  if (state_ != State::kBrowse && !post()) return false;
  buffer_.assign(fields_.size(), Value());
  for (size_t f = 0; f < fields_.size(); ++f) {
    // The number is used up at once, so a cancelled insert leaves a gap in the sequence.
    if (fields_[f].type == FieldType::kAutoInc) buffer_[f] = next_autoinc_++;
  }
  // The link fields take the master's key, so that the new record passes visible() and shows up
  // under the current master record.
  if (master_attached()) {
    for (size_t k = 0; k < detail_fields_.size(); ++k) {
      buffer_[static_cast<size_t>(detail_fields_[k])] = applied_key_[k];
    }
  }
  // The state is set before the hook runs, because set_value() refuses to write in browse state
  // and the hook fills in defaults through it.
  state_ = State::kInsert;
  if (on_new_record) on_new_record(*this);
  return true;
}

void Dataset::cancel() {
  state_ = State::kBrowse;
  buffer_.clear();
}

// Folds all changes to a record since the last merge into one entry, numbered by its first change.
// An inserted record that is modified stays an insert. A modified record that is then deleted
// becomes one deletion, so change_count_ remains 1. Call it while rec still holds its old values;
// before is needed only for kModified.
void Dataset::log_change(Record& rec, Change change, const std::vector<Value>* before) {
  if (!change_log_ || unlogged_post_) return;
  switch (change) {
    case Change::kInserted:
      rec.changed = true;
      rec.change = Change::kInserted;
      rec.change_seq = ++change_seq_;
      ++change_count_;
      break;
    case Change::kModified:
      if (!rec.changed) {
        rec.changed = true;
        rec.change = Change::kModified;
        // Only the first modification saves the original, so after several posts the log still
        // holds the values of the last merge.
        rec.original = *before;
        rec.change_seq = ++change_seq_;
        ++change_count_;
      }
      break;
    case Change::kDeleted:
      if (!log_deletions_) {
        if (rec.changed) --change_count_;  // its pending change goes with it
      } else if (rec.changed && rec.change == Change::kInserted) {
        --change_count_;  // inserted and deleted since the last merge: nothing happened
      } else if (rec.changed) {
        // The deletion carries the original values, not the modified ones, as those were never
        // merged. Moving them out is fine since the record is about to be destroyed.
        deleted_.push_back({rec.change_seq, std::move(rec.original)});
      } else {
        deleted_.push_back({++change_seq_, rec.values});
        ++change_count_;
      }
      break;
  }
}

// Takes buffer_ into the table. If a unique key is already in use it returns false with state and
// buffer untouched, so the edit can go on. In browse state there is nothing to do and it succeeds.
bool Dataset::post(std::string* error) {
  if (state_ == State::kBrowse) return true;
  std::vector<Value>& values = buffer_;
  if (state_ == State::kInsert) {
    if (!check_unique(values, 0, error)) return false;
    Bookmark id = next_id_++;
    auto rec = std::make_unique<Record>();
    rec->values = std::move(values);
    Record& r = *rec;
    slots_.push_back(std::move(rec));
    ++live_;
    index_add(id, r.values);
    log_change(r, Change::kInserted, nullptr);
    // Browse state comes before any notice or hook, so that whoever reads value() from there gets
    // stored records and not the buffer, whose content has been moved away.
    state_ = State::kBrowse;
    buffer_.clear();
    // A record that does not belong to the current master record is stored and indexed but gets no
    // row, and the cursor stays where it was.
    if (visible(r.values)) {
      size_t pos = position_for(r.values, id);
      note_structure_change();
      notify([&](DatasetObserver* o) { o->before_insert(static_cast<int>(pos)); });
      order_.insert(pos, id);
      notify([](DatasetObserver* o) { o->after_insert(); });
      cursor_row_ = -2;  // force the notice: every row from pos on moved
      set_cursor(static_cast<int>(pos));
    }
    if (after_post) after_post(*this);
    return true;
  }

  Record* r = record(cursor_id_);
  if (!check_unique(values, cursor_id_, error)) return false;
  Bookmark id = cursor_id_;
  int old_row = cursor_row_;
  state_ = State::kBrowse;
  // An edit that changed nothing leaves no log entry and sends no notice, but after_post still
  // runs.
  if (values != r->values) {
    // Both comparisons need the old values, so they come before r->values is overwritten. Details
    // link to certain fields of this record; if one of them changes, their filter must follow even
    // though the cursor stays on the same record.
    bool master_key_changed = false;
    for (Dataset* d : details_) {
      for (int f : d->master_fields_) {
        master_key_changed |=
            compare_values(values[static_cast<size_t>(f)], r->values[static_cast<size_t>(f)]) != 0;
      }
    }
    bool sort_key_changed = false;
    for (int f : sort_fields_) {
      sort_key_changed |=
          compare_values(values[static_cast<size_t>(f)], r->values[static_cast<size_t>(f)]) != 0;
    }
    size_t new_row = static_cast<size_t>(old_row);
    if (sort_key_changed) {
      size_t pos = position_for(values, id);
      // pos is counted with the record still at its old row. Moving down, the erase shifts the
      // target up by one: from row 1 with pos 4, the record ends at row 3. Moving up, the rows
      // before pos are unaffected.
      new_row = pos > static_cast<size_t>(old_row) ? pos - 1 : pos;
    }
    // The index and the log both read the stored values as the "before" side, so they must run
    // before any branch below moves the new ones in.
    index_update(id, r->values, values);
    log_change(*r, Change::kModified, &r->values);
    note_structure_change();
    // The edit changed a link field, so the record leaves this view but remains in the table.
    if (!visible(values)) {
      notify([&](DatasetObserver* o) { o->before_remove(old_row); });
      r->values = std::move(values);
      order_.erase(static_cast<size_t>(old_row));
      notify([](DatasetObserver* o) { o->after_remove(); });
      int count = record_count();
      // Clearing id and row makes set_cursor() see a change even if the next record lands on the
      // same row. The cursor takes the row that moved up, or the new last one: removing row 4 of 5
      // leaves count 4 and goes to row 3.
      cursor_id_ = 0;
      cursor_row_ = -2;
      set_cursor(count == 0 ? -1 : std::min(old_row, count - 1));
    } else if (new_row == static_cast<size_t>(old_row)) {
      r->values = std::move(values);
      notify([&](DatasetObserver* o) { o->row_changed(old_row); });
    } else {
      notify([&](DatasetObserver* o) { o->before_move(old_row, static_cast<int>(new_row)); });
      r->values = std::move(values);
      order_.erase(static_cast<size_t>(old_row));
      order_.insert(new_row, id);
      notify([](DatasetObserver* o) { o->after_move(); });
      set_cursor(static_cast<int>(new_row));
    }
    // The cursor's id is unchanged, so set_cursor() would not tell the details. In a batch
    // enable_controls() does it.
    if (master_key_changed && disabled_ == 0) {
      for (Dataset* d : details_) d->master_moved();
    }
  }
  buffer_.clear();
  if (after_post) after_post(*this);
  return true;
}

// For values that are not to count as pending changes. The flag is cleared on failure too.
// after_post runs while it is still set, so a post that the hook makes on this dataset is unlogged
// as well.
bool Dataset::post_unlogged(std::string* error) {
  unlogged_post_ = true;
  const bool ok = post(error);
  unlogged_post_ = false;
  return ok;
}

// Drops a pending edit instead of posting it. before_delete runs while the record can still be
// read; false means there was no record to remove.
bool Dataset::remove() {
  if (state_ != State::kBrowse) cancel();
  Record* r = record(cursor_id_);
  if (!r) return false;
  if (before_delete) before_delete(*this);
  r = record(cursor_id_);  // the hook may have moved nothing, but look again
  if (!r) return false;
  Bookmark id = cursor_id_;
  int row = cursor_row_;
  // The order matters: the log and the indexes need the record's values, so its slot is emptied
  // only after them and after its id has left order_.
  log_change(*r, Change::kDeleted, nullptr);
  index_remove(id, r->values);
  note_structure_change();
  notify([&](DatasetObserver* o) { o->before_remove(row); });
  order_.erase(static_cast<size_t>(row));
  slots_[id - base_id_].reset();
  --live_;
  notify([](DatasetObserver* o) { o->after_remove(); });
  int count = record_count();
  cursor_id_ = 0;
  cursor_row_ = -2;
  set_cursor(count == 0 ? -1 : std::min(row, count - 1));
  return true;
}

bool Dataset::current_inserted() const {
  const Record* r = record(cursor_id_);
  return change_log_ && r && r->changed && r->change == Change::kInserted;
}

// Gives the value as of the last merge for a modified record, else the stored one. Pending input
// in the buffer is ignored.
Value Dataset::base_value(std::string_view field) const {
  const int f = require_field(field);
  const Record* r = record(cursor_id_);
  if (!r) return Value();
  const bool modified = change_log_ && r->changed && r->change == Change::kModified;
  return (modified ? r->original : r->values)[static_cast<size_t>(f)];
}

// Discards all records together with the pending change log; nothing is logged as deleted.
// next_id_ and the automatic numbers run on, so neither old bookmarks nor old numbers are handed
// out again.
void Dataset::empty() {
  cancel();
  note_structure_change();
  notify([](DatasetObserver* o) { o->before_reset(); });
  slots_.clear();
  base_id_ = next_id_;
  live_ = 0;
  order_.clear();
  for (Index& index : indexes_) index.keys.clear();
  deleted_.clear();
  change_count_ = 0;
  notify([](DatasetObserver* o) { o->after_reset(); });
  set_cursor(-1);
  if (disabled_ == 0) {
    for (Dataset* d : details_) d->master_moved();
  }
}

// ---- notifications --------------------------------------------------------------------

void Dataset::disable_controls() {
  // Calls nest, and only the outermost one notes the cursor that enable_controls() later compares
  // with.
  if (disabled_++ == 0) {
    batch_changed_ = false;
    cursor_at_disable_ = cursor_id_;
    row_at_disable_ = cursor_row_;
  }
}

void Dataset::enable_controls() {
  // Only the call that ends the outermost batch goes on; a call without a matching disable is
  // ignored.
  if (disabled_ == 0 || --disabled_ > 0) return;
  bool changed = batch_changed_;
  batch_changed_ = false;
  if (changed) {
    // Closes the before_reset sent by note_structure_change(). A batch that only moved the cursor
    // gets no reset, just the notice below.
    for (DatasetObserver* o : observers_) o->after_reset();
  }
  if (changed || cursor_id_ != cursor_at_disable_ || cursor_row_ != row_at_disable_) {
    for (DatasetObserver* o : observers_) o->cursor_moved(cursor_row_);
  }
  // set_cursor() and post() skip the details during a batch, so they catch up here. This costs
  // little when the key is unchanged, as master_moved() returns early.
  for (Dataset* d : details_) d->master_moved();
}

// Observers are not owned. Each must be removed before it is destroyed, and none may be added or
// removed from inside a notice, because the list is being walked then.
void Dataset::add_observer(DatasetObserver* observer) { observers_.push_back(observer); }

void Dataset::remove_observer(DatasetObserver* observer) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

// ---- master-detail --------------------------------------------------------------------

std::vector<Value> Dataset::master_key() const {
  // Reads the master's stored record, so an unposted edit there does not affect the details.
  // Without a current record the key is all null and matches only records whose link fields are
  // null.
  std::vector<Value> key;
  const Record* r = master_->record(master_->cursor_id_);
  for (int f : master_fields_) key.push_back(r ? r->values[static_cast<size_t>(f)] : Value());
  return key;
}

// The two lists pair up by position and must be equally long, as visible() compares detail field k
// with key value k. A null master ends the link and shows all records.
void Dataset::set_master(Dataset* master, const std::vector<std::string>& master_fields,
                         const std::vector<std::string>& detail_fields) {
  if (master_) {
    auto& d = master_->details_;
    d.erase(std::remove(d.begin(), d.end(), this), d.end());
  }
  master_ = master;
  master_fields_.clear();
  detail_fields_.clear();
  if (master_) {
    for (const auto& f : master_fields) master_fields_.push_back(master_->require_field(f));
    for (const auto& f : detail_fields) detail_fields_.push_back(require_field(f));
    master_->details_.push_back(this);
    attached_ = true;
    applied_key_ = master_key();
  }
  rebuild_order();
}

void Dataset::detach_master() {
  if (!attached_) return;
  attached_ = false;
  rebuild_order();
}

// The master may have moved while this dataset was detached, so the key is read afresh before the
// view is rebuilt.
void Dataset::attach_master() {
  if (attached_) return;
  attached_ = true;
  if (master_) applied_key_ = master_key();
  rebuild_order();
}

// An unchanged key returns early, which keeps the cursor and an open edit in this dataset. With a
// new key a pending edit is dropped, since its record may leave the view. The cursor moves that
// follow pass the change on to this dataset's own details.
void Dataset::master_moved() {
  if (!master_attached()) return;
  std::vector<Value> key = master_key();
  bool same = key.size() == applied_key_.size();
  for (size_t k = 0; same && k < key.size(); ++k)
    same = compare_values(key[k], applied_key_[k]) == 0;
  if (same) return;
  if (state_ != State::kBrowse) cancel();
  applied_key_ = std::move(key);
  rebuild_order();
  set_cursor(order_.empty() ? -1 : 0);
}

// ---- change log -----------------------------------------------------------------------

void Dataset::set_change_log(bool on) {
  // Turning the log off accepts all pending changes, so no stale entry is left when it is turned
  // on again.
  change_log_ = on;
  if (!on) merge_change_log();
}

// Collects changed live records and logged deletions and sorts them by their first change. If A is
// modified, B inserted and A modified again, A still comes before B. Only modified entries carry
// the original values.
std::vector<Dataset::DeltaEntry> Dataset::delta() const {
  std::vector<std::pair<uint64_t, DeltaEntry>> entries;
  for (Bookmark id = base_id_; id < next_id_; ++id) {
    const Record* r = record(id);
    if (!r || !r->changed) continue;
    DeltaEntry e{r->change, r->values, {}};
    if (r->change == Change::kModified) e.original = r->original;
    entries.emplace_back(r->change_seq, std::move(e));
  }
  for (const Deleted& d : deleted_)
    entries.emplace_back(d.change_seq, DeltaEntry{Change::kDeleted, d.values, {}});
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<DeltaEntry> out;
  for (auto& e : entries) out.push_back(std::move(e.second));
  return out;
}

// Makes the present content the new base. Records and values stay; only the marks, originals and
// logged deletions go. change_seq_ runs on.
void Dataset::merge_change_log() {
  for (auto& slot : slots_) {
    if (slot) {
      slot->changed = false;
      slot->original.clear();
    }
  }
  deleted_.clear();
  change_count_ = 0;
}

// ---- whole content --------------------------------------------------------------------

std::vector<std::vector<Value>> Dataset::all_records() const {
  // Covers hidden records too and uses the sort order of the view, but not a pending edit.
  std::vector<Bookmark> ids;
  for (Bookmark id = base_id_; id < next_id_; ++id) {
    if (record(id)) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end(), [&](Bookmark a, Bookmark b) {
    return less(record(a)->values, a, record(b)->values, b);
  });
  std::vector<std::vector<Value>> out;
  out.reserve(ids.size());
  for (Bookmark id : ids) out.push_back(record(id)->values);
  return out;
}

// Replaces the whole content. Conversion and key checks run on the passed records first, so a
// refusal leaves the dataset as it was.
bool Dataset::load_records(std::vector<std::vector<Value>> records, std::string* error,
                           std::vector<std::string>* dropped) {
  for (auto& values : records) {
    // Short records are filled up with nulls and long ones cut, so the number of fields may differ
    // from what was saved.
    values.resize(fields_.size());
    for (size_t f = 0; f < fields_.size(); ++f) {
      bool ok = true;
      Value v = coerce(static_cast<int>(f), values[f], &ok);
      if (!ok) {
        if (error) *error = "字段" + fields_[f].name + "的值不合类型";
        return false;
      }
      values[f] = std::move(v);
    }
  }
  for (const Index& index : indexes_) {
    if (!index.unique) continue;
    std::unordered_set<std::string> seen;
    size_t kept = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      // The first record with a key is kept. Without a dropped list a duplicate refuses the whole
      // load; with one, the later record is left out and its key noted as field=value pairs. The
      // next unique index sees only the records kept so far.
      if (!seen.insert(index_key(index, records[i])).second) {
        if (!dropped) {
          if (error) *error = "索引" + index.name + "有重复的键";
          return false;
        }
        std::string key;
        for (int f : index.fields) {
          key += std::string(key.empty() ? "" : ",") + fields_[static_cast<size_t>(f)].name + "=" +
                 format_value(f, records[i][static_cast<size_t>(f)]);
        }
        dropped->push_back(std::move(key));
        continue;
      }
      // Closes the gaps left by dropped records. The test avoids moving a vector onto itself,
      // which could empty it.
      if (kept != i) records[kept] = std::move(records[i]);
      ++kept;
    }
    records.resize(kept);
  }
  cancel();
  slots_.clear();
  base_id_ = next_id_;
  live_ = 0;
  deleted_.clear();
  change_count_ = 0;
  for (Index& index : indexes_) index.keys.clear();
  int64_t highest = 0;
  for (auto& values : records) {
    for (size_t f = 0; f < fields_.size(); ++f) {
      if (fields_[f].type == FieldType::kAutoInc && std::holds_alternative<int64_t>(values[f])) {
        highest = std::max(highest, std::get<int64_t>(values[f]));
      }
    }
    auto rec = std::make_unique<Record>();
    rec->values = std::move(values);
    Bookmark id = next_id_++;
    index_add(id, rec->values);
    slots_.push_back(std::move(rec));
    ++live_;
  }
  // The counter never goes back: a highest loaded number of 7 with the counter at 3 gives 8, while
  // a counter at 20 stays 20.
  next_autoinc_ = std::max(next_autoinc_, highest + 1);
  cursor_id_ = 0;
  rebuild_order();
  set_cursor(order_.empty() ? -1 : 0);
  return true;
}

}  // namespace terminal
