#include "register/record_csv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "register/csv.h"

namespace regform {
namespace {

// Fields 1..33: every field but the prompt line, which the program writes.
constexpr int CsvFields = FormFieldCount - 1;

// A value as code page 437 characters for field `field_number`; "" or what
// is wrong with it.
std::string ToFieldChars(const std::string& value, int field_number, std::string& chars) {
  chars.clear();
  for (size_t at = 0; at < value.size();) {
    char32_t ch = 0;
    uint8_t code = 0;
    const size_t taken = DecodeUtf8(value.data() + at, value.size() - at, &ch);
    if (taken == 0) return "the value is not valid UTF-8";
    at += taken;
    if (!UnicodeToCp437(ch, &code)) {
      char text[96];
      std::snprintf(text, sizeof text, "the character U+%04X is not in code page 437",
                    unsigned(ch));
      return text;
    }
    chars += char(code);
  }
  const size_t length = size_t(RecordFieldOf(field_number).length);
  if (chars.size() > length) {
    return std::to_string(chars.size()) + " characters, but the field holds " +
           std::to_string(length);
  }
  return "";
}

// The field of each column of the header, or what is wrong with the header.
std::string MapColumns(const CsvRow& header, std::vector<int>& columns) {
  columns.clear();
  for (const std::string& name : header.fields) {
    int found = 0;
    for (int field_number = 1; field_number <= CsvFields; ++field_number) {
      if (name == RecordFieldOf(field_number).name) found = field_number;
    }
    const std::string where = "line " + std::to_string(header.line) + ": ";
    if (found == 0) return where + "unknown column '" + name + "'";
    for (int taken : columns) {
      if (taken == found) return where + "the column '" + name + "' is named twice";
    }
    columns.push_back(found);
  }
  return "";
}

// Fills `record` from one row, as the form makes a record.
std::string MakeRecord(const CsvRow& row, const std::vector<int>& columns, RegisterRecord& record) {
  if (row.fields.size() != columns.size()) {
    return "line " + std::to_string(row.line) + ": " + std::to_string(row.fields.size()) +
           " values, but the header has " + std::to_string(columns.size()) + " columns";
  }
  BlankRecord(record);
  std::string chars;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int field_number = columns[i];
    const std::string wrong = ToFieldChars(row.fields[i], field_number, chars);
    if (!wrong.empty()) {
      return "line " + std::to_string(row.line) + ", column " + RecordFieldOf(field_number).name +
             ": " + wrong;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(chars.data());
    if (field_number == field::Date || field_number == field::Time) {
      AssignField(record, field_number, bytes, chars.size());
    } else {
      std::copy(bytes, bytes + chars.size(), FieldBytes(record, field_number) + 1);
    }
  }
  AssignField(record, field::PromptLine, reinterpret_cast<const uint8_t*>(PromptText),
              std::strlen(PromptText));
  return "";
}

}  // namespace

std::string CsvHeaderRow() {
  std::string row;
  for (int field_number = 1; field_number <= CsvFields; ++field_number) {
    if (field_number > 1) row += ',';
    AppendCsvField(row, RecordFieldOf(field_number).name);
  }
  return row + "\r\n";
}

std::string CsvRecordRow(const RegisterRecord& record) {
  std::string row;
  for (int field_number = 1; field_number <= CsvFields; ++field_number) {
    const uint8_t* chars = FieldBytes(record, field_number) + 1;
    int length = RecordFieldOf(field_number).length;
    while (length > 0 && (chars[length - 1] == ' ' || chars[length - 1] == 0)) --length;
    std::string value;
    for (int i = 0; i < length; ++i) value += chars[i] == 0 ? " " : Cp437ToUtf8(chars[i]);
    if (field_number > 1) row += ',';
    AppendCsvField(row, value);
  }
  return row + "\r\n";
}

std::string ReadCsvRecords(const std::string& text, RegisterRecord& record,
                           const std::function<void()>& take) {
  CsvReader reader(text);
  CsvRow header;
  if (!reader.Next(header)) {
    return reader.error().empty() ? "no header row: the file is empty" : reader.error();
  }
  std::vector<int> columns;
  std::string wrong = MapColumns(header, columns);
  CsvRow row;
  while (wrong.empty() && reader.Next(row)) {
    wrong = MakeRecord(row, columns, record);
    if (wrong.empty() && take) take();
  }
  return wrong.empty() ? reader.error() : wrong;
}

bool ExportRecords(RegisterDatabase& database,
                   const std::function<bool(const std::string&)>& write) {
  if (!write(CsvHeaderRow())) return false;
  uint8_t key[MaxKeyLength + 1] = {};
  RecordNumber number = 0;
  RegisterRecord record;
  for (LookupOutcome found = database.Look(IndexId::Entry, KeyLookup::Nearest, number, key);
       found == LookupOutcome::Found;
       found = database.Look(IndexId::Entry, KeyLookup::Next, number, key)) {
    database.Read(number, record);
    if (!write(CsvRecordRow(record))) return false;
  }
  return true;
}

long AddCsvRecords(RegisterDatabase& database, const std::string& text) {
  long added = 0;
  RegisterRecord record;
  RecordNumber number = 0;
  ReadCsvRecords(text, record, [&] {
    database.Append(record, number);
    ++added;
  });
  database.Flush();
  return added;
}

}  // namespace regform
