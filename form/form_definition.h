// The form: its 34 fields with their places, widths, colours and attributes;
// the record layout; the fixed texts and the frame; and the operations that
// move data between the record buffer, the form's character image and the
// screen.
#pragma once

#include "form/form_app.h"

namespace regform {

// Offset in a RegisterRecord of field i's length byte (1 <= i <= 34).
int FieldOffset(int field_number);
// Pointer to field i's length byte in a record (the characters follow).
uint8_t* FieldBytes(RegisterRecord& record, int field_number);
const uint8_t* FieldBytes(const RegisterRecord& record, int field_number);

// The form's definition of field i (1..34), as BuildForm copies it.
const FieldDef& FormField(int field_number);

// Text colour of a colour letter as ShowRecord reads it (W and unknown: 15).
int ShowColour(char colour_letter);

void BuildForm(FormApp& app);
void FormatDateTime(FormApp& app);
void ShowRecord(FormApp& app);
void GatherForm(FormApp& app);

// Fill all 1396 bytes of a record with blanks.
void BlankRecord(RegisterRecord& record);

// Assign a text to a field as a whole string (cut to the field's length; the
// characters behind the text keep what they held).
void AssignField(RegisterRecord& record, int field_number, const uint8_t* text, size_t size);

// The prompt stored into prompt_line on every cycle.
extern const char* const PromptText;

}  // namespace regform
