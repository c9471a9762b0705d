// The maintenance utilities of F10: rebuild an index, load records from
// REGISTER.Lod, dump the data file to it.
#pragma once

#include "form/form_app.h"

namespace regform {

void UtilityMenu(FormApp& app);
void RebuildIndex(FormApp& app, int field_number);
void LoadData(FormApp& app);
void DumpData(FormApp& app);

}  // namespace regform
