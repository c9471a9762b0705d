// The table of the register database's files: REGISTER.DAT and its indexes
// REGISTER.I3 (ENTRY) and REGISTER.I4 (TITLE), and the flat file of the dump
// and load. This is the one place that names them and gives their record
// and key lengths; the database handle, the checker, the programs, the
// benchmark and the tests all take them from here.
#pragma once

#include <cstdint>

#include "register/record_layout.h"

namespace regform {

// The data file, of RegisterRecords (FormRecordLength bytes each).
constexpr const char* DataFileName = "REGISTER.DAT";
// The flat file of the dump and load utilities, and the name a dump is
// written under until it is whole and committed and takes the old one's
// place.
constexpr const char* TransferFileName = "REGISTER.Lod";
constexpr const char* TransferFileNewName = "REGISTER.Lod.new";

// Which of the two indexes; also its place in IndexFiles.
enum class IndexId { Entry = 0, Title = 1 };
constexpr int IndexCount = 2;

// The database's two indexes: the key field each is built on, its file name,
// its key length (both allow equal keys) and the key field's name as
// messages give it.
struct IndexFile {
  IndexId id;
  int field_number;
  const char* file_name;
  uint8_t key_length;
  const char* key_name;
};
inline constexpr IndexFile IndexFiles[IndexCount] = {
    {IndexId::Entry, field::Entry, "REGISTER.I3", 2, "ENTRY"},
    {IndexId::Title, field::Title, "REGISTER.I4", 57, "TITLE"},
};
inline constexpr const IndexFile& EntryIndexFile = IndexFiles[0];
inline constexpr const IndexFile& TitleIndexFile = IndexFiles[1];

static_assert(EntryIndexFile.key_length == RecordFieldOf(field::Entry).length);
static_assert(TitleIndexFile.key_length == RecordFieldOf(field::Title).length);

inline constexpr const IndexFile& IndexFileOf(IndexId id) {
  return IndexFiles[static_cast<int>(id)];
}

// The index built on a field; null for a field that has none.
inline constexpr const IndexFile* IndexFileOfField(int field_number) {
  for (const IndexFile& file : IndexFiles) {
    if (file.field_number == field_number) return &file;
  }
  return nullptr;
}

}  // namespace regform
