// Opening, flushing and closing the three database files named in the
// IndexFiles table and DataFileName (database_files.h). A file that will not
// open is created new and empty; one that can be neither opened nor created
// leaves its message on line 25 ("Database Could Not Be opened/Created",
// "Index Could Not Be opened/Created"). An index created new beside a data
// file that holds live records is named on line 25 too, with the F10 F1
// that fills it: none of those records can be found through it until then.
// FlushFormFiles flushes the data file and both indexes as one
// (FlushJointly: their writes, then the three commits at once). Flush and
// close succeed or end the program through ReportEngineError, in the
// engine's fatal-error handler.
#include "form/database_files.h"

#include "engine/joint_flush.h"
#include "engine/page_cache.h"

namespace regform {
namespace {

// True when the index had to be created anew.
bool OpenIndex(FormApp& app, const IndexFile& file) {
  KeyIndex& index = app.*file.index;
  const ShortString<MaxFileNameLength> name = FileName(file.file_name);
  OpenKeyIndex(index, name.Raw(), file.key_length, true);
  if (LastOpOk()) return false;
  CreateKeyIndex(index, name.Raw(), file.key_length, true);
  if (!LastOpOk()) app.message_line.Assign("Index Could Not Be opened/Created");
  return LastOpOk();
}

// Live records in the open data file: its slots but the header and the
// deleted ones. None when it is not open.
RecordNumber LiveRecords(const RecordFile& data) {
  if (data.file.handle == NoFile) return 0;
  return RecordFileSize(data) - 1 - data.free_count;
}

// Says which index was created empty beside records, and how to fill it.
void NoteMissingIndexes(FormApp& app, const bool created[2]) {
  if (created[0] && created[1]) {
    app.message_line.Assign(
        "REGISTER.I3 and .I4 were missing; F10 F1 on ENTRY and on TITLE rebuilds them");
  } else if (created[0]) {
    app.message_line.Assign("REGISTER.I3 was missing; F10 F1 on ENTRY rebuilds it");
  } else if (created[1]) {
    app.message_line.Assign("REGISTER.I4 was missing; F10 F1 on TITLE rebuilds it");
  }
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
  bool created[2] = {false, false};
  for (int i = 0; i < 2; ++i) created[i] = OpenIndex(app, IndexFiles[i]);
  if (LiveRecords(app.register_data) > 0) NoteMissingIndexes(app, created);
}

void FlushFormFiles(FormApp& app) {
  KeyIndex* const indexes[] = {&app.entry_index, &app.title_index};
  FlushJointly(app.register_data, indexes);
}

void CloseIndexFiles(FormApp& app) {
  CloseKeyIndex(app.entry_index);
  CloseKeyIndex(app.title_index);
}

void CloseDataFile(FormApp& app) {
  CloseRecordFile(app.register_data);
}

}  // namespace regform
