// The three database files of the form: REGISTER.DAT with its records, and
// the indexes REGISTER.I3 on ENTRY and REGISTER.I4 on TITLE. A file that will
// not open is created new and empty; one that can be neither opened nor
// created leaves a message. Flush and close succeed or end the program
// through the engine's fatal report.
#include "form/database_files.h"

#include "engine/page_cache.h"

namespace regform {
namespace {

constexpr uint8_t EntryKeyLength = 2;
constexpr uint8_t TitleKeyLength = 57;

ShortString<MaxFileNameLength> Name(const char* text) {
  ShortString<MaxFileNameLength> name;
  name.Assign(text);
  return name;
}

void OpenIndex(FormApp& app, KeyIndex& index, const char* file_name, uint8_t key_length) {
  const ShortString<MaxFileNameLength> name = Name(file_name);
  OpenKeyIndex(index, name.Raw(), key_length, true);
  if (!LastOpOk()) CreateKeyIndex(index, name.Raw(), key_length, true);
  if (!LastOpOk()) app.message_line.Assign("Index Could Not Be opened/Created");
}

}  // namespace

void OpenDataFile(FormApp& app) {
  const ShortString<MaxFileNameLength> name = Name("REGISTER.DAT");
  OpenRecordFile(app.register_data, name.Raw(), FormRecordLength);
  if (!LastOpOk()) CreateRecordFile(app.register_data, name.Raw(), FormRecordLength);
  if (!LastOpOk()) app.message_line.Assign("Database Could Not Be opened/Created");
}

void OpenIndexFiles(FormApp& app) {
  OpenIndex(app, app.entry_index, "REGISTER.I3", EntryKeyLength);
  OpenIndex(app, app.title_index, "REGISTER.I4", TitleKeyLength);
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
