// The register record's operations (record_layout.h).
#include "register/record_layout.h"

#include <cstring>

namespace regform {

const char* const PromptText =
    "Depress F5 to Print when Filled out - ESC To Exit - F2 For Other titles";

void BlankRecord(RegisterRecord& record) {
  std::memset(record.bytes, ' ', FormRecordLength);
}

void AssignField(RegisterRecord& record, int field_number, const uint8_t* text, size_t size) {
  uint8_t* bytes = FieldBytes(record, field_number);
  const size_t length = static_cast<size_t>(RecordFieldOf(field_number).length);
  // A longer text is cut to the field: 70 bytes into title (57 characters) keep 57, so the length
  // byte becomes 57. Characters past a shorter text keep their old bytes.
  const size_t kept = size < length ? size : length;
  bytes[0] = static_cast<uint8_t>(kept);
  // memmove lets the text overlap the record's own bytes.
  std::memmove(bytes + 1, text, kept);
}

}  // namespace regform
