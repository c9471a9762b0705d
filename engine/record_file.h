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
void OpenRecordFile(RecordFile& f, const uint8_t* name, uint16_t record_length);
void CloseRecordFile(RecordFile& f);
void FlushRecordFile(RecordFile& f);
void InsertRecord(RecordFile& f, RecordNumber& n, const void* buffer);
void RemoveRecord(RecordFile& f, RecordNumber n);
void ReadRecord(RecordFile& f, RecordNumber n, void* buffer);
void WriteRecord(RecordFile& f, RecordNumber n, const void* buffer);
RecordNumber RecordFileSize(const RecordFile& f);

// Internal, shared with the index file.
void InitRecordFileHeader(RecordFile& f, uint16_t record_length);
void ReadRecordFileHeader(RecordFile& f);
void WriteRecordFileHeader(RecordFile& f);
void CommitFile(RecordFile& f);
void TakeFreeRecord(RecordFile& f, RecordNumber& n);
void CheckIo(RecordFile& f, RecordNumber n);

// Shared with the index file: the system's result as an engine error code
// (0 stays 0, and no failure turns into 0 on the way to 16 bits); error 1006
// for a damaged file at slot n, through ReportEngineError; and binding a
// system file to the first 66 characters of a length-prefixed name, handed
// back as a C string for the file system.
uint16_t SystemErrorCode(int result);
[[noreturn]] void ReportDamagedFile(RecordFile& f, RecordNumber n);
void BindFile(SystemFile& file, const uint8_t* name, uint32_t slot_size,
              char (&text)[MaxFileNameLength + 1]);

}  // namespace regform
