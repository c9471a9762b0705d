// The database checker: reads REGISTER.DAT, REGISTER.I3 (ENTRY) and
// REGISTER.I4 (TITLE), as the table of the database's files names them,
// read-only and lists every fault of the file formats, of the B-trees (the
// index file check of index_walk.h), and between the records and their
// index keys. RepairDatabase (database_repair.h) builds on the same scan.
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
  std::vector<bool> deleted;  // per slot, from the checked chain
  // Per slot: the key each index should hold (empty for deleted slots), the
  // slot's first four bytes, and whether every byte after them is zero (as a
  // removal leaves a slot: its chain link, then zeros).
  std::vector<std::string> entry_keys, title_keys;
  std::vector<int32_t> links;
  std::vector<bool> wiped;
  IndexFileCheck entry, title;  // REGISTER.I3 and REGISTER.I4
  Findings findings;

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

DatabaseScan ScanDatabase(FileSystem& files, CheckProgress* progress = nullptr);

// The field's key as the form makes it: its length byte and that many
// characters, cut to the key length.
std::string RecordKey(const uint8_t* record, int field_number, int key_length);

}  // namespace regform
