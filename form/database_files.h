// The three database files: REGISTER.DAT and its indexes REGISTER.I3 (ENTRY)
// and REGISTER.I4 (TITLE), opened or created at start-up, flushed after every
// change, closed at shutdown.
#pragma once

#include "form/form_app.h"

namespace regform {

void OpenDataFile(FormApp& app);
void OpenIndexFiles(FormApp& app);
void FlushFormFiles(FormApp& app);
void CloseIndexFiles(FormApp& app);
void CloseDataFile(FormApp& app);

}  // namespace regform
