// Command dispatch and the record commands: Get, Next, Prev, Find, List,
// Add, Update, Delete and Util, chosen by the key that ended the edit and
// run on the index of the field that holds the cursor.
#pragma once

#include "form/form_app.h"

namespace regform {

void LoadFirstRecord(FormApp& app);
void DispatchCommand(FormApp& app);

}  // namespace regform
