// The register database: REGISTER.DAT and its two indexes, REGISTER.I3 on
// ENTRY and REGISTER.I4 on TITLE (database_files.h), as one handle. The
// form, the tools, the checker's repair and the benchmark reach the files
// through it and through nothing else of their own.
//
// Promises:
// - Every operation makes exactly the engine calls, in the order, that the
//   form has always made for it, so the files' bytes are those of the file
//   formats whoever drives the handle.
// - Expected outcomes come back as values: an open's outcome (OpenOutcome),
//   a lookup's (LookupOutcome), a rebuild's, a dump's or a load's. Every
//   other failure of a file operation is the engine's fatal error, which the
//   engine's fatal-error handler reports; it ends the program (or a test).
// - The engine's objects live inside the handle at one address for its
//   whole life (the page cache knows an index by its address), so the
//   handle can be neither copied nor moved.
// - Keys handed in are the engine's length-prefixed strings; the engine
//   shortens them to the index's key length in place, as it does its own.
#pragma once

#include <cstdint>

#include "engine/key_index.h"
#include "engine/key_search.h"
#include "engine/record_file.h"
#include "register/database_files.h"
#include "register/index_rebuild.h"
#include "register/record_layout.h"
#include "register/work_observer.h"

namespace regform {

// What Open does with files that are not there.
enum class OpenMode {
  // The form's start: each file that will not open is created new and
  // empty; one that can be neither opened nor created is noted, and the
  // others are opened all the same.
  OpenOrCreate,
  // A tool that adds records: a directory without a database gets a new,
  // empty one; an index missing beside a data file that holds records is
  // refused, and nothing is created.
  CreateIfAbsent,
  // A tool that only reads: the three files must be there; nothing is
  // created.
  ExistingOnly,
  // As ExistingOnly, with the files opened for reading only (a database on
  // read-only files or in a read-only directory): nothing may change it,
  // and its close writes nothing.
  ReadOnly,
};

enum class OpenStatus {
  Opened,        // the three files are open (some perhaps created anew)
  NoDatabase,    // none of the three files is there; nothing was created
  IndexMissing,  // an index is not there (see OpenOutcome::file); nothing is open
  Failed,        // a file could not be opened or created (OpenOutcome::file, error)
};

struct OpenOutcome {
  OpenStatus status = OpenStatus::Opened;
  // Failed: the first file that could not be opened or created;
  // IndexMissing: the missing index.
  const char* file = nullptr;
  int error = 0;  // Failed: the system's error number
  // OpenOrCreate goes on past a file it could neither open nor create; these
  // say which kind failed.
  bool data_failed = false;
  bool index_failed = false;
  // Indexes created anew beside a data file that holds live records: none
  // of those records can be found through them until they are rebuilt.
  bool created_beside_records[IndexCount] = {};
  bool AnyCreatedBesideRecords() const {
    return created_beside_records[0] || created_beside_records[1];
  }
};

// The lookups and steps of an index.
enum class KeyLookup {
  Exact,    // the first item with the key
  Nearest,  // the first item with the key or the first after it
  Next,     // the item after the index's current position
  Prev,     // the item before it
};

enum class LookupOutcome {
  Found,
  NotFound,    // an exact lookup found no item with the key
  EndReached,  // no item there: past the last key, or before the first
};

// A dump or a load: whether it was whole, how many records it moved, and
// how the indexes opened again afterwards.
struct TransferOutcome {
  bool ok = false;
  int64_t records = 0;
  // Not ok: the file that failed, when a file did, and the system's error.
  const char* file = nullptr;
  int error = 0;
  // The load: REGISTER.Lod ended in a part of a record, which was not loaded.
  bool cut_short = false;
  OpenOutcome reopened;
};

class RegisterDatabase {
 public:
  RegisterDatabase() = default;
  RegisterDatabase(const RegisterDatabase&) = delete;
  RegisterDatabase& operator=(const RegisterDatabase&) = delete;

  // Opens the data file, then REGISTER.I3, then REGISTER.I4, in the current
  // directory. The data file is taken by the spelling of its name found on
  // disk (the open ignores case), and the load reopens it by that spelling.
  OpenOutcome Open(OpenMode mode);
  // The data file's header, then both indexes' changed pages and headers,
  // written and committed as one (FlushJointly).
  void Flush();
  // Closes the indexes, then the data file (a read-only database without
  // writing anything). Nothing is flushed first.
  void Close();
  bool read_only() const { return read_only_; }
  // Something was changed since the last Flush.
  bool unflushed() const { return dirty_; }
  bool IsOpen() const { return data_.file.handle != NoFile; }

  // Records. Live records are the data file's slots but the header and the
  // deleted ones; none when it is not open.
  void Read(RecordNumber number, RegisterRecord& record);
  // Reads one field of record `number` (its length byte and characters)
  // into `bytes`, without the rest of the record (ReadRecordPart).
  void ReadField(RecordNumber number, int field_number, uint8_t* bytes);
  // A hint that the whole record `number` (field_number 0), or one of its
  // fields, is read soon (PrefetchRecordPart).
  void PrefetchRecord(RecordNumber number, int field_number = 0);
  RecordNumber LiveRecords() const;
  // Stores `record` as a new record (`number` receives its slot) and enters
  // its ENTRY and TITLE fields in the indexes.
  void Add(RegisterRecord& record, RecordNumber& number);
  // Writes `record` over record `number`, whose stored bytes were `stored`,
  // and moves its index keys where the key fields changed (the old key taken
  // as `stored` holds it, cut to the field's length).
  void Rewrite(RecordNumber number, RegisterRecord& record, const RegisterRecord& stored);
  // Removes record `number`'s stored keys from both indexes, then the
  // record.
  void Delete(RecordNumber number);

  // Many records added as one whole, or not at all (cut_back.cc). Append
  // stores `count` records in new slots at the end of the data file, never
  // in a deleted record's, with one write (AppendRecords), then enters each
  // one's ENTRY and TITLE keys in turn; the files are byte for byte those of
  // appending them one at a time. `last` receives the last one's slot. The
  // data file before the first append is the first SlotCount() slots of the
  // data file after the last.
  void Append(RegisterRecord* records, int count, RecordNumber& last);
  // Between these, the index files take their writes as bulk writes
  // (BeginBulkWrites), for many appends; the end comes before the flush.
  // A failure meanwhile is undone by CutBack as any other.
  void BeginAppending();
  void EndAppending();
  RecordNumber SlotCount() const;
  // After a failure of a file operation while records were appended (the
  // engine's fatal error, which may have struck in the middle of any
  // operation): gives the files up without writing anything more
  // (Discard), cuts the data file back to its first `slot_count` slots,
  // opens it again, creates both indexes anew from it (RebuildIndex, into
  // `record` and `number`) and flushes the three files: the database as it
  // was before the appends, open. Returns 0, or the system's error number
  // when the data file could not be cut back or opened again (nothing is
  // open then). A failure of the engine on the way is its fatal error, as
  // everywhere.
  int CutBack(RecordNumber slot_count, RegisterRecord& record, RecordNumber& number);
  // Gives the three files up writing nothing: no header and no index page
  // reaches a file, and no page stays in the page cache (after a failure, or
  // at the end of a program whose every change is committed).
  void Discard();

  // A lookup or step on one index. `number` and `key` receive the item
  // reached (the engine may write them even when nothing is found).
  LookupOutcome Look(IndexId id, KeyLookup lookup, RecordNumber& number, uint8_t* key);

  // Creates the index anew from the data file's live records (RebuildIndexFile),
  // read into `record` under `number`. Nothing is flushed.
  RebuildResult RebuildIndex(IndexId id, RegisterRecord& record, RecordNumber& number,
                             WorkObserver* observer);
  // Writes every live record, in slot order, to REGISTER.Lod (by way of
  // REGISTER.Lod.new); each is read into `record` under `number`. The
  // indexes are closed meanwhile and opened again.
  TransferOutcome Dump(RegisterRecord& record, RecordNumber& number, WorkObserver* observer);
  // Adds every whole record of REGISTER.Lod to the data file (reopened by
  // the name it was opened with); `record` ends as the last one read and
  // `number` as its slot. The indexes are closed meanwhile and opened again,
  // but not rebuilt.
  TransferOutcome Load(RegisterRecord& record, RecordNumber& number, WorkObserver* observer);

  // Sharing the database with other programs, which may change it between
  // this program's commands (under the database lock):
  // - TakeChanged: whether anything was changed since the last call (which
  //   it clears), so that the others learn of it;
  // - RememberPositions, at the end of a command: where each index stands
  //   (the key and record of its current item);
  // - Refresh, when another program changed the database: its headers and
  //   index pages are read again (this program has none unwritten), and each
  //   index stands again where it stood: at the same key and record, or,
  //   where that item is gone, between its neighbours, so that a step on
  //   goes on from there and a step back gives the last item before it.
  bool TakeChanged();
  void RememberPositions();
  void Refresh();

  // The engine's objects, for those that work on them directly (the tests,
  // the benchmark's checks, the ENTRY coverage's deleted slots).
  RecordFile& data() { return data_; }
  KeyIndex& index(IndexId id) { return indexes_[static_cast<int>(id)]; }

 private:
  OpenOutcome OpenIndexes(OpenMode mode);
  // Enters a stored record's ENTRY and TITLE keys, ENTRY first.
  void EnterKeys(RegisterRecord& record, RecordNumber number);
  // Closes whichever of the files is open: an open that gives up.
  void CloseOpenFiles();
  bool ReopenDataFile();

  // A change to the files: unflushed until the next Flush, and unreported
  // until the next TakeChanged.
  void Changed() { dirty_ = changed_ = true; }

  RecordFile data_;
  KeyIndex indexes_[IndexCount];
  bool read_only_ = false;
  bool dirty_ = false;
  bool changed_ = false;
  // Where each index stood at the end of the last command.
  struct Position {
    bool valid = false;
    RecordNumber number = 0;
    uint8_t key[MaxKeyLength + 1] = {};
  };
  Position positions_[IndexCount];
  // After a Refresh that found an index's item gone: its next step back
  // first steps on (see Refresh).
  bool step_on_before_back_[IndexCount] = {};
  // The data file's name as found on disk at Open.
  char data_file_name_[MaxFileNameLength + 1] = {};
};

// Whether any of the database's three files is in the current directory.
bool DatabaseFilesPresent(FileSystem& files);
// Whether this program may change the database's files that are there: false
// when one of them opens for reading only (read-only files, another user's
// database, a read-only file system), which is then for OpenMode::ReadOnly.
bool DatabaseFilesWritable(FileSystem& files);
// Removes whichever of the three files are there: 0, or the system's error
// number for the first that could not be removed.
int RemoveDatabaseFiles(FileSystem& files);

// A key field of a record as the index on it holds the key: a
// length-prefixed string cut to the field's length, as the engine cuts a key
// it is handed (a length byte of 32 in a two-character ENTRY reads as 2).
struct FieldKey {
  uint8_t bytes[MaxKeyLength + 1];
};
FieldKey IndexKeyOf(const RegisterRecord& record, int field_number);

}  // namespace regform
