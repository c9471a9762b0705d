#include "register/record_csv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp437.h"
#include "platform/cp437_nearest.h"
#include "platform/printable.h"
#include "register/csv.h"

namespace regform {
namespace {

// Fields 1..33: every field but the prompt line, which the program writes.
constexpr int CsvFields = FormFieldCount - 1;

// A character as a message names it: the character itself (made printable)
// and its code point; a control character by its code point alone.
std::string CharacterName(char32_t ch) {
  char code_point[16];
  std::snprintf(code_point, sizeof code_point, "U+%04X", unsigned(ch));
  if (IsControlCharacter(ch)) return std::string("the control character ") + code_point;
  char utf8[4];
  return "the character " + Printable(std::string_view(utf8, EncodeUtf8(ch, utf8))) + " (" +
         code_point + ")";
}

// Code page 437 codes as UTF-8.
std::string ToUtf8(const std::string& chars) {
  std::string text;
  for (char code : chars) text += Cp437ToUtf8(static_cast<uint8_t>(code));
  return text;
}

// A value as code page 437 characters for field `field_number`: "" or what
// is wrong with it. A line break (CR LF, CR or LF) counts as one character.
// `reading` learns of the nearest equivalent of a refused character, and
// `changed` whether a character was taken as its nearest equivalent.
std::string ToFieldChars(const std::string& value, int field_number, OutsideCharacters outside,
                         std::string& chars, bool& changed, CsvReading& reading) {
  chars.clear();
  changed = false;
  for (size_t at = 0; at < value.size();) {
    char32_t ch = 0;
    uint8_t code = 0;
    const size_t taken = DecodeUtf8(value.data() + at, value.size() - at, &ch);
    if (taken == 0) return "the value is not valid UTF-8";
    at += taken;
    if (!IsControlCharacter(ch) && UnicodeToCp437(ch, &code)) {
      chars += char(code);
      continue;
    }
    if (ch == '\r' && at < value.size() && value[at] == '\n') ++at;
    std::string nearest;
    if (!NearestCp437(ch, &nearest)) {
      return CharacterName(ch) + " is not in code page 437 and has no equivalent there";
    }
    if (outside == OutsideCharacters::Refuse) {
      reading.has_nearest = true;
      reading.nearest = ToUtf8(nearest);
      return CharacterName(ch) +
             (IsControlCharacter(ch) ? " cannot be stored in a field" : " is not in code page 437");
    }
    chars += nearest;
    changed = true;
  }
  const size_t length = size_t(RecordFieldOf(field_number).length);
  if (chars.size() > length) {
    return std::to_string(chars.size()) + " characters" +
           (changed ? " with the nearest equivalents taken" : "") + ", but the field holds " +
           std::to_string(length);
  }
  return "";
}

// A column name as it is matched: without blanks around it, in lower case.
std::string MatchedName(const std::string& name) {
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  std::string matched = name.substr(first, name.find_last_not_of(" \t") - first + 1);
  for (char& ch : matched) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return matched;
}

// The field of each column of the header, or what is wrong with the header.
std::string MapColumns(const CsvRow& header, std::vector<int>& columns) {
  columns.clear();
  for (const std::string& name : header.fields) {
    const std::string matched = MatchedName(name);
    int found = 0;
    for (int field_number = 1; field_number <= CsvFields; ++field_number) {
      if (matched == RecordFieldOf(field_number).name) found = field_number;
    }
    const std::string where = "line " + std::to_string(header.line) + ": ";
    if (found == 0) return where + "unknown column '" + Printable(name) + "'";
    for (int taken : columns) {
      if (taken == found) return where + "the column '" + Printable(name) + "' is named twice";
    }
    columns.push_back(found);
  }
  return "";
}

// "line L, column C" for the value at `index` (from 0) of a row: C is the
// name of the header's column there, or the value's number (from 1) where
// the header has no column (or is not read yet).
std::string Where(int line, const std::vector<int>& columns, size_t index) {
  return "line " + std::to_string(line) + ", column " +
         (index < columns.size() ? std::string(RecordFieldOf(columns[index]).name)
                                 : std::to_string(index + 1));
}

// "N value(s), but the header has M column(s)", at the first value missing
// or the first one too many.
std::string CountMismatch(const CsvRow& row, const std::vector<int>& columns) {
  const size_t values = row.fields.size();
  return Where(row.line, columns, std::min(values, columns.size())) + ": " +
         std::to_string(values) + (values == 1 ? " value" : " values") + ", but the header has " +
         std::to_string(columns.size()) + (columns.size() == 1 ? " column" : " columns");
}

// Fills `record` from one row, as the form makes a record.
std::string MakeRecord(const CsvRow& row, const std::vector<int>& columns,
                       OutsideCharacters outside, RegisterRecord& record, CsvReading& reading) {
  if (row.fields.size() != columns.size()) return CountMismatch(row, columns);
  BlankRecord(record);
  std::string chars;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int field_number = columns[i];
    bool changed = false;
    const std::string wrong =
        ToFieldChars(row.fields[i], field_number, outside, chars, changed, reading);
    if (!wrong.empty()) return Where(row.line, columns, i) + ": " + wrong;
    reading.changed_values += changed ? 1 : 0;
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

// The reader's syntax error with its line and column.
std::string SyntaxError(const CsvError& error, const std::vector<int>& columns) {
  return Where(error.line, columns, size_t(error.value - 1)) + ": " + error.what;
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

CsvReading ReadCsvRecords(const std::string& text, OutsideCharacters outside,
                          RegisterRecord& record, const std::function<void()>& take) {
  CsvReading reading;
  CsvReader reader(text);
  CsvRow header;
  std::vector<int> columns;
  if (!reader.Next(header)) {
    reading.error = reader.error().what.empty() ? "no header row: the file is empty"
                                                : SyntaxError(reader.error(), columns);
    return reading;
  }
  reading.error = MapColumns(header, columns);
  CsvRow row;
  while (reading.error.empty() && reader.Next(row)) {
    reading.error = MakeRecord(row, columns, outside, record, reading);
    if (!reading.error.empty()) break;
    ++reading.records;
    if (take) take();
  }
  if (reading.error.empty() && !reader.error().what.empty()) {
    reading.error = SyntaxError(reader.error(), columns);
  }
  return reading;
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

long AddCsvRecords(RegisterDatabase& database, const std::string& text, OutsideCharacters outside) {
  long added = 0;
  RegisterRecord record;
  RecordNumber number = 0;
  ReadCsvRecords(text, outside, record, [&] {
    database.Append(record, number);
    ++added;
  });
  database.Flush();
  return added;
}

}  // namespace regform
