// The record file's own steps, inside the engine: shared by the record file
// (record_file.cc) and the index file, whose pages are the slots of a record
// file (page_cache.cc).
#pragma once

#include <cstdint>

#include "engine/record_file.h"

namespace regform {

void InitRecordFileHeader(RecordFile& f, uint16_t record_length);
void ReadRecordFileHeader(RecordFile& f);
void WriteRecordFileHeader(RecordFile& f);
void CommitFile(RecordFile& f);
void TakeFreeRecord(RecordFile& f, RecordNumber& n);
void CheckIo(RecordFile& f, RecordNumber n);

// The system's result as an engine error code (0 stays 0, and no failure
// turns into 0 on the way to 16 bits).
uint16_t SystemErrorCode(int result);
// Binds a system file to the first 66 characters of a length-prefixed name,
// handed back as a C string for the file system.
void BindFile(SystemFile& file, const uint8_t* name, uint32_t slot_size,
              char (&text)[MaxFileNameLength + 1]);

}  // namespace regform
