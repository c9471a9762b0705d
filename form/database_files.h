// The three database files: REGISTER.DAT and its indexes REGISTER.I3 (ENTRY)
// and REGISTER.I4 (TITLE), opened or created at start-up, flushed after every
// change, closed at shutdown.
#pragma once

#include "form/form_app.h"

namespace regform {

// The form's two indexes: the key field each is built on, where the form
// keeps it, its file name and its key length (both allow equal keys).
struct IndexFile {
  int field_number;
  KeyIndex FormApp::*index;
  const char* file_name;
  uint8_t key_length;
};
extern const IndexFile IndexFiles[2];

// The index built on a field; null for a field that has none.
const IndexFile* IndexFileOf(int field_number);

void OpenDataFile(FormApp& app);
void OpenIndexFiles(FormApp& app);
void FlushFormFiles(FormApp& app);
void CloseIndexFiles(FormApp& app);
void CloseDataFile(FormApp& app);

}  // namespace regform
