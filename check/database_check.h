// The database checker: reads REGISTER.DAT, REGISTER.I3 (ENTRY) and
// REGISTER.I4 (TITLE), as the table of the database's files names them,
// read-only and lists every fault of the file formats, of the B-trees (the
// index file check of index_walk.h), and between the records and their
// index keys (key_match.h). RepairDatabase (database_repair.h) builds on
// the same scan.
//
// The scan streams: the data file's header and deleted chain are read
// first, then each index is walked once, every item matched as it is read
// against the key field of the record it names, read where it lies in the
// data file. Nothing of a record is kept; what grows with the database is a
// bit per slot for the deleted slots and, per index, a bit per slot for the
// records it names (and, during its walk, a byte per index page and a bit
// per slot), besides one entry per item that is a fault.
//
// The findings come in this order: the data file's, REGISTER.I3's file and
// tree, REGISTER.I4's file and tree, then REGISTER.I3's keys against the
// records (in the order its walk read the items, then the records missing
// from it, in slot order), then REGISTER.I4's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "check/findings.h"
#include "check/index_walk.h"
#include "check/slot_file.h"
#include "platform/files.h"
#include "register/database_files.h"

namespace regform {

struct DatabaseScan {
  bool data_opened = false;
  int data_open_error = 0;   // the system's error when it could not be opened
  bool data_usable = false;  // at least one whole slot
  int64_t data_length = 0;
  int32_t slot_count = 0;
  RecordFileHeader header;
  DeletedChain chain;
  std::vector<bool> deleted;    // per slot, from the checked chain
  IndexFileCheck entry, title;  // REGISTER.I3 and REGISTER.I4
  // Per slot, per index: whether the index names the record under its own
  // key (all false for an index that could not be walked).
  std::vector<bool> entry_named, title_named;
  Findings findings;
  // How many of the findings are the data file's, and each index's (its
  // file, its tree and its keys against the records).
  size_t data_faults = 0, entry_faults = 0, title_faults = 0;

  size_t IndexFaults(IndexId id) const {
    return id == IndexId::Entry ? entry_faults : title_faults;
  }
  int64_t LiveRecords() const;

  // The name of a database file that is not a regular file (a FIFO, a
  // device), which no repair may write; null when there is none.
  const char* IrregularFile() const;
};

// What a long check or repair shows while it runs: the work in hand (such
// as "checking REGISTER.DAT"), and how far it is, `done` of `total` (0 of 0
// for work that is not counted).
class CheckProgress {
 public:
  virtual void Step(const char* work, int64_t done, int64_t total) = 0;

 protected:
  ~CheckProgress() = default;
};

// Which indexes a scan checks; an index left out adds no finding and names
// no record (the repair's check of its result leaves out an index it did
// not touch).
struct ScanParts {
  bool index[IndexCount] = {true, true};
};

DatabaseScan ScanDatabase(FileSystem& files, CheckProgress* progress = nullptr,
                          const ScanParts& parts = ScanParts{});

}  // namespace regform
