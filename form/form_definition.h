// The form: its 34 fields with their places, widths, colours and attributes;
// the fixed texts and the frame; and the operations that move data between
// the record buffer, the form's character image and the screen.
#pragma once

#include "form/form_app.h"

namespace regform {

// The form's definition of field i (1..34), as BuildForm copies it.
const FieldDef& FormField(int field_number);

// Text colour of a colour letter as ShowRecord reads it (W and unknown: 15).
int ShowColour(char colour_letter);

void BuildForm(FormApp& app);
void FormatDateTime(FormApp& app);
void ShowRecord(FormApp& app);
void GatherForm(FormApp& app);

}  // namespace regform
