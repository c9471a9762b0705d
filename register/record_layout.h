// The register record: one filled-in form as REGISTER.DAT stores it, its
// fields' lengths and names, and the operations on a record's bytes that do
// not depend on a screen.
//
// Record layout (RegisterRecord, FormRecordLength = 1396 bytes, the same in
// memory, in REGISTER.DAT and in REGISTER.Lod):
//
//   offset 0, 4 bytes   chain_link: written by the record file when the slot
//                       is removed; a record made on the form holds blanks.
//   offset 4 on         fields 1..34 in field order, each one length byte
//                       followed by exactly `length` characters.
//
// The offset of field i's length byte is 4 + the sum of (length + 1) over the
// fields before it. A field is read as exactly `length` characters; a length
// byte changes only when the field is assigned as a whole string (date, time
// and prompt_line), or when the engine shortens a key field handed to it.
// Characters are code page 437 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

constexpr int FormFieldCount = 34;
constexpr int FormRecordLength = 1396;

// Field numbers the program refers to by name.
namespace field {
constexpr int Date = 1, Time = 2, Entry = 3, Title = 4, PromptLine = 34;
}

struct RegisterRecord {
  uint8_t bytes[FormRecordLength];
};

// A field of the record: its number of characters, and its name as the CSV
// files head its column.
struct RecordField {
  int16_t length;
  const char* name;
};

// Fields 1..34, in field order.
inline constexpr RecordField RecordFields[FormFieldCount] = {
    {10, "date"},          {11, "time"},
    {2, "entry"},          {57, "title"},
    {75, "line_3"},        {10, "registration_fee"},
    {20, "register_to_1"}, {20, "register_to_2"},
    {21, "description_1"}, {20, "register_to_3"},
    {39, "description_2"}, {20, "register_to_4"},
    {39, "description_3"}, {20, "register_to_5"},
    {39, "description_4"}, {76, "line_10"},
    {25, "name"},          {11, "ssn"},
    {21, "line_11"},       {25, "address"},
    {20, "city"},          {2, "st"},
    {11, "zip"},           {14, "phone"},
    {75, "line_14"},       {75, "line_15"},
    {75, "line_16"},       {75, "line_17"},
    {75, "line_18"},       {75, "line_19"},
    {75, "line_20"},       {75, "line_21"},
    {75, "line_22"},       {75, "prompt_line"},
};

constexpr const RecordField& RecordFieldOf(int field_number) {
  return RecordFields[field_number - 1];
}

// Offset in a RegisterRecord of field i's length byte (1 <= i <= 34; 35
// gives the record's length), from a table made once.
struct FieldOffsetTable {
  int offsets[FormFieldCount + 2] = {};
  constexpr FieldOffsetTable() {
    int offset = 4;
    for (int i = 1; i <= FormFieldCount + 1; ++i) {
      offsets[i] = offset;
      if (i <= FormFieldCount) offset += RecordFieldOf(i).length + 1;
    }
  }
};
inline constexpr FieldOffsetTable FieldOffsets;
constexpr int FieldOffset(int field_number) {
  return FieldOffsets.offsets[field_number];
}

static_assert(FieldOffset(FormFieldCount + 1) == FormRecordLength,
              "the fields must fill the 1396-byte record exactly");
static_assert(sizeof(RegisterRecord) == FormRecordLength);

// Pointer to field i's length byte in a record (the characters follow).
inline uint8_t* FieldBytes(RegisterRecord& record, int field_number) {
  return record.bytes + FieldOffset(field_number);
}
inline const uint8_t* FieldBytes(const RegisterRecord& record, int field_number) {
  return record.bytes + FieldOffset(field_number);
}

// Fills all 1396 bytes of a record with blanks.
void BlankRecord(RegisterRecord& record);

// Assigns a text to a field as a whole string (cut to the field's length;
// the characters behind the text keep what they held).
void AssignField(RegisterRecord& record, int field_number, const uint8_t* text, size_t size);

// The prompt that every record made on the form, or imported, holds in
// prompt_line.
extern const char* const PromptText;

}  // namespace regform
