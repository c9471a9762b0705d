// Rebuilding an index from the data file, the one way the F1 utility,
// regcheck --repair and the benchmark do it: the index is closed when it is
// open (which gives its old file up and drops its pages from the page
// cache), created anew under its file name with its key length and equal
// keys allowed, and then every live slot of the data file, in slot order
// from 1 to RecordFileSize - 1, is read into the record buffer and its key
// field (the field as a length-prefixed string) entered with InsertKey.
//
// While it runs, the new index file takes its writes as bulk writes
// (BeginBulkWrites): its pages are written and read again and again, and the
// file system may keep them in memory; the file has exactly their bytes when
// the rebuild returns.
//
// Promises: the caller's record buffer and record number are the ones
// InsertKey sees, so afterwards they hold the last live record read and its
// slot (the form shows that record); nothing is flushed or closed at the end;
// a failure of a file operation ends the program through ReportEngineError,
// as everywhere.
#pragma once

#include <vector>

#include "engine/key_index.h"
#include "engine/record_file.h"
#include "register/database_files.h"
#include "register/record_layout.h"
#include "register/work_observer.h"

namespace regform {

struct IndexRebuild {
  RecordFile& data;
  KeyIndex& index;
  const IndexFile& file;
  // Slots on the deleted chain, which get no key; a slot beyond its size is
  // live.
  const std::vector<bool>& deleted;
  RegisterRecord& record;       // each live record is read into it
  RecordNumber& record_number;  // and its slot number put here
  // May be null. Begins once the index is created, with the slots
  // 1..RecordFileSize - 1 as its steps (live or deleted), and ends with the
  // rebuild.
  WorkObserver* observer = nullptr;
};

struct RebuildResult {
  bool created = false;  // false: the index could not be created, nothing more was done
  RecordNumber keys = 0;
};

RebuildResult RebuildIndexFile(const IndexRebuild& rebuild);

}  // namespace regform
