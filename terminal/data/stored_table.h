// Stored tables: one file format for every dataset the terminal keeps on disk (the
// account lists, copy-trading links, the board, the server list, ...). The layout is
// described in docs/data-files.md: a header of field descriptions, the records, and a
// footer ("CVDT", record count, CRC-32) that tells a whole file from a damaged one.
//
// Saving replaces the file atomically (a failed save leaves the old file); a table with
// a secret field is written with mode 0600. Loading matches fields by name; a damaged
// file is kept beside its name as "<name>.<yyyymmdd-hhmmss>.bad", its table starts empty
// and the result says so: nothing is deleted, nothing is silently replaced. A file that
// cannot be read (a read error, not a regular file, over the size bound) stays where it
// is: the result says so, and the caller must not save over it in that run.
//
// GUI thread (the dataset's thread); files are the caller's to serialise.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "terminal/data/dataset.h"

namespace terminal {

// Bounds far above any real table (the instrument list, the largest, is a few MiB and
// well under a million values): a file above kMaxStoredTableBytes is not read, and one
// declaring more than kMaxStoredTableCells values (records x the table's fields) is damage.
constexpr uint64_t kMaxStoredTableBytes = uint64_t{64} << 20;
constexpr uint64_t kMaxStoredTableCells = uint64_t{4} << 20;

// The file's bytes for every record of the dataset, in the dataset's order.
std::string encode_stored_table(const Dataset& dataset);

// Reads a file's bytes for a dataset with these fields: records in the fields' order,
// missing fields null; notes name the file's fields the dataset does not have. false
// and *error for a damaged file (bad marker or version, checksum, truncated, wrong count,
// a field of another type, a count the remaining bytes cannot hold, records without
// fields).
bool decode_stored_table(std::string_view bytes, const std::vector<FieldDef>& fields,
                         std::vector<std::vector<Value>>* records, std::vector<std::string>* notes,
                         std::string* error);

bool save_stored_table(const Dataset& dataset, const std::string& path,
                       std::string* error = nullptr);

struct StoredTableLoad {
  enum class Status {
    kLoaded,
    kMissing,  // no file: the table is left as it was (first run)
    kDamaged,  // damaged: kept as kept_as; the table is empty
    kRefused,  // could not be read, is no regular file or too large: left in place (never
               // to be saved over in this run); the table is empty
  };
  Status status = Status::kMissing;
  std::string message;             // for the user and the system log; empty when loaded cleanly
  std::string kept_as;             // the .bad file of a damaged one
  std::vector<std::string> notes;  // fields of the file the dataset does not have (skipped)
};

// Loads the file into the dataset (no hooks, no change log). A record whose key repeats an
// earlier record's in a unique index is dropped (the first is kept) and named in the
// message; the status stays kLoaded. Writes the notes, dropped records, damage and
// refusals to the log.
StoredTableLoad load_stored_table(Dataset& dataset, const std::string& path);

// The read call of load_stored_table (tests fail it as a failing disk would); nullptr
// restores read(2).
void set_stored_table_read_for_test(ssize_t (*read)(int fd, void* buffer, size_t size));

// CRC-32 (the zlib/PNG polynomial) of bytes.
uint32_t crc32_of(std::string_view bytes);

}  // namespace terminal
