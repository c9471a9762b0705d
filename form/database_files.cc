// The three database files of the form: REGISTER.DAT with its records, and
// the indexes REGISTER.I3 on ENTRY and REGISTER.I4 on TITLE. A file that will
// not open is created new and empty; one that can be neither opened nor
// created leaves a message. Flush and close succeed or end the program
// through the engine's fatal report.
#include "form/database_files.h"

#include "engine/page_cache.h"

namespace regform {
namespace {

void OpenIndex(FormApp& app, const IndexFile& file) {
  KeyIndex& index = app.*file.index;
  const ShortString<MaxFileNameLength> name = FileName(file.file_name);
  OpenKeyIndex(index, name.Raw(), file.key_length, true);
  if (!LastOpOk()) CreateKeyIndex(index, name.Raw(), file.key_length, true);
  if (!LastOpOk()) app.message_line.Assign("Index Could Not Be opened/Created");
}

}  // namespace

const IndexFile* IndexFileOf(int field_number) {
  for (const IndexFile& file : IndexFiles) {
    if (file.field_number == field_number) return &file;
  }
  return nullptr;
}

void OpenDataFile(FormApp& app) {
  const ShortString<MaxFileNameLength> name = FileName(DataFileName);
  OpenRecordFile(app.register_data, name.Raw(), FormRecordLength);
  if (!LastOpOk()) CreateRecordFile(app.register_data, name.Raw(), FormRecordLength);
  if (!LastOpOk()) app.message_line.Assign("Database Could Not Be opened/Created");
}

void OpenIndexFiles(FormApp& app) {
  for (const IndexFile& file : IndexFiles) OpenIndex(app, file);
}

void FlushFormFiles(FormApp& app) {
  FlushRecordFile(app.register_data);
  FlushKeyIndex(app.entry_index);
  FlushKeyIndex(app.title_index);
}

void CloseIndexFiles(FormApp& app) {
  CloseKeyIndex(app.entry_index);
  CloseKeyIndex(app.title_index);
}

void CloseDataFile(FormApp& app) {
  CloseRecordFile(app.register_data);
}

}  // namespace regform
