// Record file: a file of fixed-length slots. Slot 0 is the header; slot n
// (n >= 1) holds record n. Removed slots form a last-in-first-out chain from
// the header. The file format is described at the top of file_format.h.
#pragma once

#include <cstdint>

#include "engine/engine_state.h"
#include "engine/short_string.h"
#include "platform/files.h"

namespace regform {

// The open system file: handle, slot size and the name it was bound to
// (first 66 characters), which error reports quote.
struct SystemFile {
  FileHandle handle = NoFile;
  uint32_t slot_size = 0;
  ShortString<MaxFileNameLength> name;
};

struct RecordFile {
  SystemFile file;
  int32_t first_free = 0;  // header image
  int32_t free_count = 0;  // header image
  int32_t root_page = 0;   // header image
  uint16_t record_length = 0;
  int32_t slot_count = 0;  // slots in the file, header and deleted slots included
};

// Names are length-prefixed strings (a length byte, then the characters).
// FileName makes one of a C string (cut to 66 characters).
inline ShortString<MaxFileNameLength> FileName(const char* text) {
  ShortString<MaxFileNameLength> name;
  name.Assign(text);
  return name;
}

void CreateRecordFile(RecordFile& f, const uint8_t* name, uint16_t record_length);
// A file opened ReadOnly is only read: nothing may write it (its close
// would write its header; give it up with DiscardRecordFile).
enum class FileAccess { ReadWrite, ReadOnly };
void OpenRecordFile(RecordFile& f, const uint8_t* name, uint16_t record_length,
                    FileAccess access = FileAccess::ReadWrite);
void CloseRecordFile(RecordFile& f);
void FlushRecordFile(RecordFile& f);
// Reads the header and the file's length again, for a file that another
// program may have changed since (nothing of this program's is unwritten).
void ReloadRecordFile(RecordFile& f);
void InsertRecord(RecordFile& f, RecordNumber& n, const void* buffer);
// Stores the record as InsertRecord does when the deleted chain is empty: in
// a new slot at the end of the file, whatever the chain holds (it stays as
// it is). Cutting the file back to its earlier length takes such records
// away again and leaves every slot that was there as it was.
void AppendRecord(RecordFile& f, RecordNumber& n, const void* buffer);
void RemoveRecord(RecordFile& f, RecordNumber n);
void ReadRecord(RecordFile& f, RecordNumber n, void* buffer);
// Reads `size` bytes of slot n from its byte `offset` on (a field of a
// record, without the rest), as ReadRecord reads the whole slot: fewer bytes
// than asked for is error 100 for slot n. offset + size is at most the slot
// length.
void ReadRecordPart(RecordFile& f, RecordNumber n, uint32_t offset, uint32_t size, void* buffer);
// A hint that those bytes of slot n are read soon (FileSystem::Prefetch),
// for a caller that reads records scattered over a large file: it changes
// nothing and never fails.
void PrefetchRecordPart(RecordFile& f, RecordNumber n, uint32_t offset, uint32_t size);
void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer);
RecordNumber RecordFileSize(const RecordFile& f);

// Stores count records that lie one after the other in records, as count
// calls of InsertRecord would, slot for slot, but writes each run of records
// that go to new slots at the end of the file with one transfer. A transfer
// that falls short is reported for the first slot it did not fill, as the
// InsertRecord of that slot would report it. last receives the number of the
// last record stored.
void InsertRecords(RecordFile& f, const void* records, int count, RecordNumber& last);
// The same as count calls of AppendRecord: every record in a new slot at the
// end of the file, whatever the deleted chain holds, with one transfer.
void AppendRecords(RecordFile& f, const void* records, int count, RecordNumber& last);

// Heavy rewriting of a file (an index built anew): until EndBulkWrites the
// file system may keep the file's writes in memory (FileSystem::
// BeginBulkWrites); nothing else changes. A file system that cannot is left
// to write as usual. EndBulkWrites puts the file right and reports a failure
// as fatal (the system's error number, record 0).
void BeginBulkWrites(RecordFile& f);
void EndBulkWrites(RecordFile& f);

// Gives the file up after a failure, writing nothing: no header is written
// (slot 0 on disk stays as the last create, flush or close left it), the
// system's close is not checked, and the object is cleared. For a caller
// that puts the file right on its own.
void DiscardRecordFile(RecordFile& f);

// Error 1006 for a damaged file at slot n (0: the header), through
// ReportEngineError: for the engine's callers that find a record file's
// chain or contents damaged.
[[noreturn]] void ReportDamagedFile(RecordFile& f, RecordNumber n);

}  // namespace regform
