// The three database files: REGISTER.DAT and its indexes REGISTER.I3 (ENTRY)
// and REGISTER.I4 (TITLE), opened or created at start-up, flushed after every
// change, closed at shutdown.
//
// The table of the database's files below is the one place that names them
// and gives their record and key lengths; the form, the utilities, regcheck,
// the benchmark and the tests all take them from here.
#pragma once

#include "form/form_app.h"

namespace regform {

// The data file, of RegisterRecords (FormRecordLength bytes each).
constexpr const char* DataFileName = "REGISTER.DAT";
// The load utility reopens the data file by this spelling of its name, which
// names the same file on a case-blind file system.
constexpr const char* DataFileReopenName = "REGISTER.dat";
// The flat file of the dump and load utilities, and the name a dump is
// written under until it is whole and committed and takes the old one's
// place.
constexpr const char* TransferFileName = "REGISTER.Lod";
constexpr const char* TransferFileNewName = "REGISTER.Lod.new";

// The form's two indexes: the key field each is built on, where the form
// keeps it, its file name and its key length (both allow equal keys).
struct IndexFile {
  int field_number;
  KeyIndex FormApp::*index;
  const char* file_name;
  uint8_t key_length;
};
inline constexpr IndexFile IndexFiles[2] = {
    {field::Entry, &FormApp::entry_index, "REGISTER.I3", 2},
    {field::Title, &FormApp::title_index, "REGISTER.I4", 57},
};
inline constexpr const IndexFile& EntryIndexFile = IndexFiles[0];
inline constexpr const IndexFile& TitleIndexFile = IndexFiles[1];

// The index built on a field; null for a field that has none.
const IndexFile* IndexFileOf(int field_number);

void OpenDataFile(FormApp& app);
void OpenIndexFiles(FormApp& app);
void FlushFormFiles(FormApp& app);
void CloseIndexFiles(FormApp& app);
void CloseDataFile(FormApp& app);

}  // namespace regform
