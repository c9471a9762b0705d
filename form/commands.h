// Command dispatch and the record commands: Get, Next, Prev, Find, List,
// Add, Update, Delete and Util, chosen by the key that ended the edit and
// run on the index of the field that holds the cursor.
#pragma once

#include "form/form_app.h"

namespace regform {

void LoadFirstRecord(FormApp& app);
// Reads a stored record into the record buffer; the form shows it from the
// next cycle on, and Update and Delete among equal keys act on it.
void ShowStoredRecord(FormApp& app, RecordNumber number);

void DispatchCommand(FormApp& app);

}  // namespace regform
