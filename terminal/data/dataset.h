// Dataset: the terminal's in-memory table. Typed fields with captions and display
// formats, a cursor over the visible rows, bookmarks, locate, hashed indexes, a kept sort
// order, record hooks, per-field text handlers, batched notifications, master-detail
// filtering and an optional change log.
//
// Functions that take a field's name stop the program on a name the dataset lacks: that
// is a programming error, never a matter of input.
//
// GUI thread only: nothing here locks. Views observe a dataset through DatasetObserver
// (the table model does); a batch between disable_controls and enable_controls reaches
// them as one reset.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "terminal/data/row_order.h"

namespace terminal {

enum class FieldType : uint8_t {
  kText,      // at most size characters
  kWideText,  // at most size characters (kept apart for the file format)
  kInt32,
  kInt64,
  kDouble,
  kBool,
  kTime,     // time of day, whole milliseconds since midnight
  kAutoInc,  // 32-bit key the dataset numbers itself
};

// A field's value: null, a UTF-8 text, a whole number (int32, int64, time, auto-increment),
// a double or a bool.
using Value = std::variant<std::monostate, std::string, int64_t, double, bool>;

inline bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

struct FieldDef {
  FieldDef() = default;
  FieldDef(std::string field_name, FieldType field_type, int field_size = 0)
      : name(std::move(field_name)), type(field_type), size(field_size) {}

  std::string name;
  FieldType type = FieldType::kText;
  int size = 0;                     // characters of a text field; 0 for other types
  std::string caption;              // column title; empty: the field's name is shown
  std::string format;               // display format of a number ("#,#0.00"); empty: plain
  bool hidden = false;              // grids do not show it
  std::optional<double> min_value;  // bounds of typed input
  std::optional<double> max_value;
  bool secret = false;  // holds a sealed value, which is not bound by size

  const std::string& title() const { return caption.empty() ? name : caption; }
  bool is_text() const { return type == FieldType::kText || type == FieldType::kWideText; }
};

using Bookmark = uint64_t;  // a record's id; 0 is none. Ids are never reused.

// What a dataset tells its views. Calls come in pairs around each change, so a Qt model
// can forward them as begin/end notifications. Rows are visible rows.
class DatasetObserver {
 public:
  virtual ~DatasetObserver() = default;
  virtual void before_insert(int row) {}
  virtual void after_insert() {}
  virtual void before_remove(int row) {}
  virtual void after_remove() {}
  // The record at from will be at to once the move is done (to counts without it).
  virtual void before_move(int from, int to) {}
  virtual void after_move() {}
  virtual void row_changed(int row) {}
  virtual void before_reset() {}
  virtual void after_reset() {}
  virtual void cursor_moved(int row) {}
};

struct DatasetSortField {
  std::string field;
  bool descending = false;
};

struct DatasetLocateOptions {
  bool case_insensitive = false;
  bool partial = false;  // texts match by prefix
};

class Dataset {
 public:
  enum class State { kBrowse, kEdit, kInsert };
  enum class Change { kInserted, kModified, kDeleted };
  using SortField = DatasetSortField;
  using LocateOptions = DatasetLocateOptions;
  // One changed row of the change log: current values (the deleted row's values for a
  // deletion) and, for a modification, the values the row had before it.
  struct DeltaEntry {
    Change change;
    std::vector<Value> values;
    std::vector<Value> original;
  };
  // What a grid shows for a value of the field, in place of its display format.
  using GetText = std::function<std::string(const Dataset&, const Value& value, int field)>;
  // Typed input for a field: stores what it wants through set_value, or refuses with a
  // message in *error and returns false.
  using SetText =
      std::function<bool(Dataset&, int field, std::string_view text, std::string* error)>;
  using Hook = std::function<void(Dataset&)>;

  Dataset(std::string name, std::vector<FieldDef> fields);
  ~Dataset();
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  const std::string& name() const { return name_; }
  const std::vector<FieldDef>& fields() const { return fields_; }
  const FieldDef& field(int i) const { return fields_[static_cast<size_t>(i)]; }
  int field_count() const { return static_cast<int>(fields_.size()); }
  int field_index(std::string_view name) const;  // -1 when unknown (case-insensitive)

  // Structure. Indexes hold every record, visible or not; a unique one refuses a post
  // that would duplicate its key. The sort order is kept under appends and edits;
  // records of equal keys stay in the order they were added.
  void add_index(std::string name, const std::vector<std::string>& fields, bool unique = false);
  void set_sort(const std::vector<SortField>& order);

  // Cursor over the visible rows.
  int record_count() const { return static_cast<int>(order_.size()); }
  bool is_empty() const { return order_.empty(); }
  int row() const { return cursor_row_; }  // -1 when empty
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  void first();
  void last();
  void next();   // past the last row: stays there, eof() true
  void prior();  // before the first row: stays there, bof() true
  bool move_to(int row);
  Bookmark bookmark() const;
  Bookmark bookmark_at(int row) const;
  bool goto_bookmark(Bookmark b);  // false when deleted or filtered out
  int row_of(Bookmark b) const;    // -1 when not visible

  // Moves the cursor to the first visible row whose fields equal values (texts by prefix
  // and/or without regard to case as asked). An exact search over an index's fields uses
  // the index; anything else scans. false leaves the cursor.
  bool locate(const std::vector<std::string>& fields, const std::vector<Value>& values,
              LocateOptions options = {});
  bool locate(std::string_view field, const Value& value, LocateOptions options = {}) {
    return locate(std::vector<std::string>{std::string(field)}, std::vector<Value>{value}, options);
  }
  // A record of an index with this key, visible or not, without moving the cursor.
  Bookmark find(std::string_view index, const std::vector<Value>& key) const;
  // The value of result_field in the first record whose key_field equals key (null when
  // none); the cursor does not move.
  Value lookup(std::string_view key_field, const Value& key, std::string_view result_field) const;

  // Editing. edit() and append() post a pending edit first (false when that fails).
  State state() const { return state_; }
  bool edit();
  bool append();
  bool post(std::string* error = nullptr);
  // Posts as post() does, but the change does not enter the change log: a new record
  // counts as part of the base, and a record already pending keeps its pending change
  // (with these values). For values that are no user changes (measurements, rows the
  // owner of the table sent).
  bool post_unlogged(std::string* error = nullptr);
  void cancel();
  bool remove();  // the current row; the cursor goes to the next row, or the new last
  void empty();   // every record and the change log

  // Values of the current row (of the edit buffer while editing).
  const Value& value(int field) const;
  const Value& value(std::string_view field) const;
  const Value& value_at(int row, int field) const;
  const Value& record_value(Bookmark b, int field) const;
  std::string as_string(std::string_view field) const;
  int64_t as_int(std::string_view field) const;
  double as_double(std::string_view field) const;
  bool as_bool(std::string_view field) const;

  // Code's assignment (edit or insert state): a text is cut to the field's size on a
  // character boundary (a secret's sealed text is not); numbers convert between kinds; a text given
  // for a number field is parsed. false outside editing or for a value that does not fit the type.
  bool set_value(int field, Value v);
  bool set_value(std::string_view field, Value v);
  // Typed input: the field's set-text handler when it has one, otherwise the text is
  // parsed for the field's type. A text longer than the field, a malformed or
  // out-of-bounds number, an auto-increment field or a secret field without its sealing
  // handler (never stored in clear) is refused with a message.
  bool set_text(int field, std::string_view text, std::string* error = nullptr);
  // What a grid shows: the get-text handler's text, or the value in its display format.
  std::string display_text(int field) const;
  std::string display_text_at(int row, int field) const;
  std::string format_value(int field, const Value& v) const;

  void set_get_text(std::string_view field, GetText handler);
  void set_set_text(std::string_view field, SetText handler);
  // Typed texts of this dataset go to a peer in GBK: set_text refuses a text with a
  // character GBK cannot hold (it would arrive changed). Handlers do their own checks.
  void set_texts_gbk_only(bool on) { texts_gbk_only_ = on; }
  bool texts_gbk_only() const { return texts_gbk_only_; }
  bool has_get_text(int field) const {
    return static_cast<bool>(get_text_[static_cast<size_t>(field)]);
  }
  Hook on_new_record;  // after append() made the buffer, before anything is typed
  Hook after_post;
  Hook before_delete;

  // Notifications. Nested: only the outermost enable_controls sends what happened in
  // between, as one reset (and one cursor notice). Details of a master with disabled
  // controls follow it when the controls come back.
  void disable_controls();
  void enable_controls();
  bool controls_disabled() const { return disabled_ > 0; }
  void add_observer(DatasetObserver* observer);
  void remove_observer(DatasetObserver* observer);

  int tag() const { return tag_; }
  void set_tag(int tag) { tag_ = tag; }

  // Master-detail: while attached, only records whose detail fields equal the master's
  // current row's master fields are visible, and a new record takes those values. The
  // master must outlive the link or end it (either destructor ends it).
  void set_master(Dataset* master, const std::vector<std::string>& master_fields,
                  const std::vector<std::string>& detail_fields);
  void detach_master();
  void attach_master();
  bool master_attached() const { return master_ != nullptr && attached_; }

  // Change log: records what was inserted, modified and deleted since the last merge.
  void set_change_log(bool on);
  bool change_log() const { return change_log_; }
  int change_count() const { return change_count_; }
  // The current row was inserted since the last merge (false without a change log).
  bool current_inserted() const;
  // The current row's value of the field as the last merge left it: its value before the
  // first modification since (its value now when unmodified, inserted or without a log).
  Value base_value(std::string_view field) const;
  // Off: a deleted row leaves the change log altogether (neither its deletion nor a
  // pending insertion or modification of it stays), for tables whose deletions are
  // told to their owner as they happen.
  void set_log_deletions(bool on) { log_deletions_ = on; }
  std::vector<DeltaEntry> delta() const;  // in the order the rows first changed
  void merge_change_log();

  // Every record, visible or not, in the dataset's order: for saving.
  std::vector<std::vector<Value>> all_records() const;
  // Replaces the content with these records (loading): no hooks, no change log, one
  // reset. Values are taken as given (cut to size); auto-increment goes on after the
  // highest loaded. A record whose key repeats an earlier record's in a unique index: with
  // dropped, it is left out (the first stays) and its key ("accno=1001") added to
  // *dropped; without, false and nothing changed.
  bool load_records(std::vector<std::vector<Value>> records, std::string* error = nullptr,
                    std::vector<std::string>* dropped = nullptr);

 private:
  struct Record {
    std::vector<Value> values;
    std::vector<Value> original;  // before the first modification since the last merge
    Change change = Change::kInserted;
    bool changed = false;
    uint64_t change_seq = 0;
    uint32_t chunk = 0;  // where the row order keeps it
  };
  struct Index {
    std::string name;
    std::vector<int> fields;
    bool unique = false;
    // Key text to the records holding it, in ascending id order (new records have the
    // highest ids, so adding one is a push at the end).
    std::unordered_map<std::string, std::vector<Bookmark>> keys;
  };
  struct Deleted {
    uint64_t change_seq;
    std::vector<Value> values;
  };

  Record* record(Bookmark b);
  const Record* record(Bookmark b) const;
  int require_field(std::string_view name) const;
  std::string index_key(const Index& index, const std::vector<Value>& values) const;
  bool less(const std::vector<Value>& a, Bookmark ida, const std::vector<Value>& b,
            Bookmark idb) const;
  size_t position_for(const std::vector<Value>& values, Bookmark id) const;
  bool visible(const std::vector<Value>& values) const;
  Value coerce(int field, const Value& v, bool* ok) const;
  bool check_unique(const std::vector<Value>& values, Bookmark self, std::string* error) const;
  void index_add(Bookmark id, const std::vector<Value>& values);
  void index_remove(Bookmark id, const std::vector<Value>& values);
  // Moves a record between keys of every index whose fields changed.
  void index_update(Bookmark id, const std::vector<Value>& before, const std::vector<Value>& after);
  void rebuild_order();
  void set_cursor(int row);
  void note_structure_change();
  // A master tells its details that its current row (or that row's key) changed.
  void master_moved();
  std::vector<Value> master_key() const;
  void log_change(Record& rec, Change change, const std::vector<Value>* before);

  template <class Fn>
  void notify(Fn fn) {
    if (disabled_ > 0) return;
    for (DatasetObserver* o : observers_) fn(o);
  }

  std::string name_;
  std::vector<FieldDef> fields_;
  std::vector<GetText> get_text_;
  std::vector<SetText> set_text_;

  std::vector<std::unique_ptr<Record>> slots_;  // by id - base_id_
  Bookmark base_id_ = 1;
  Bookmark next_id_ = 1;
  size_t live_ = 0;
  RowOrder order_{[this](uint64_t id, uint32_t chunk) {
    if (Record* r = record(id)) r->chunk = chunk;
  }};
  std::vector<int> sort_fields_;
  std::vector<bool> sort_descending_;
  std::vector<Index> indexes_;
  int64_t next_autoinc_ = 1;

  int cursor_row_ = -1;
  Bookmark cursor_id_ = 0;
  bool eof_ = true;
  bool bof_ = true;

  State state_ = State::kBrowse;
  std::vector<Value> buffer_;

  int disabled_ = 0;
  bool batch_changed_ = false;
  Bookmark cursor_at_disable_ = 0;
  int row_at_disable_ = -1;
  std::vector<DatasetObserver*> observers_;
  int tag_ = 0;

  Dataset* master_ = nullptr;
  std::vector<int> master_fields_;
  std::vector<int> detail_fields_;
  bool attached_ = true;
  std::vector<Value> applied_key_;
  std::vector<Dataset*> details_;

  bool change_log_ = false;
  bool log_deletions_ = true;
  bool unlogged_post_ = false;
  int change_count_ = 0;
  uint64_t change_seq_ = 0;
  std::vector<Deleted> deleted_;
  bool texts_gbk_only_ = false;
};

}  // namespace terminal
