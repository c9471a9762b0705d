#include "register/record_csv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/cp437_nearest.h"
#include "platform/printable.h"
#include "register/csv.h"
#include "register/index_items.h"
#include "register/printable_ascii.h"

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

// The characters of a value as code page 437 codes: the first Room of them,
// and how many there are in all.
struct FieldChars {
  static constexpr size_t Room = 255;
  uint8_t codes[Room];
  size_t count = 0;
  void Add(uint8_t code) {
    if (count < Room) codes[count] = code;
    ++count;
  }
};

// The first character of value[at..] that is not plain printable ASCII
// (32 to 126, each its own code page 437 code), from `at` on; sixteen bytes
// at a time where the processor has SSE2.
size_t PlainRun(std::string_view value, size_t at) {
  const char* text = value.data();
#if defined(__SSE2__)
  for (; value.size() - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    const int mask = _mm_movemask_epi8(PrintableAsciiBytes(bytes)) ^ 0xFFFF;
    if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
  }
#endif
  while (at < value.size() && static_cast<uint8_t>(text[at] - 0x20) < 0x5F) ++at;
  return at;
}

// A value as code page 437 characters for field `field_number`: "" or what
// is wrong with it. A line break (CR LF, CR or LF) counts as one character.
// `reading` learns of the nearest equivalent of a refused character, and
// `changed` whether a character was taken as its nearest equivalent.
std::string ToFieldChars(std::string_view value, int field_number, OutsideCharacters outside,
                         FieldChars& chars, bool& changed, CsvReading& reading) {
  chars.count = 0;
  changed = false;
  const size_t length = size_t(RecordFieldOf(field_number).length);
  if (PlainRun(value, 0) == value.size() && value.size() <= length) {
    std::memcpy(chars.codes, value.data(), value.size());  // the common case: plain ASCII
    chars.count = value.size();
    return "";
  }
  std::string nearest;
  for (size_t at = 0; at < value.size();) {
    const size_t plain = PlainRun(value, at);
    for (; at < plain; ++at) chars.Add(static_cast<uint8_t>(value[at]));
    if (at == value.size()) break;
    char32_t ch = 0;
    uint8_t code = 0;
    const size_t taken = DecodeUtf8(value.data() + at, value.size() - at, &ch);
    if (taken == 0) return "the value is not valid UTF-8";
    at += taken;
    if (!IsControlCharacter(ch) && UnicodeToCp437(ch, &code)) {
      chars.Add(code);
      continue;
    }
    if (ch == '\r' && at < value.size() && value[at] == '\n') ++at;
    if (!NearestCp437(ch, &nearest)) {
      return CharacterName(ch) + " is not in code page 437 and has no equivalent there";
    }
    if (outside == OutsideCharacters::Refuse) {
      reading.has_nearest = true;
      reading.nearest = ToUtf8(nearest);
      return CharacterName(ch) +
             (IsControlCharacter(ch) ? " cannot be stored in a field" : " is not in code page 437");
    }
    for (const char near : nearest) chars.Add(static_cast<uint8_t>(near));
    changed = true;
  }
  if (chars.count > length) {
    return std::to_string(chars.count) + " characters" +
           (changed ? " with the nearest equivalents taken" : "") + ", but the field holds " +
           std::to_string(length);
  }
  return "";
}

// A column name as it is matched: without blanks around it, in lower case.
std::string MatchedName(std::string_view name) {
  const size_t first = name.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  std::string matched(name.substr(first, name.find_last_not_of(" \t") - first + 1));
  for (char& ch : matched) {
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  }
  return matched;
}

// The field of each column of the header, or what is wrong with the header.
std::string MapColumns(const CsvRow& header, std::vector<int>& columns) {
  columns.clear();
  for (const std::string_view name : header.fields) {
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
  FieldChars chars;
  for (size_t i = 0; i < columns.size(); ++i) {
    const int field_number = columns[i];
    const std::string_view value = row.fields[i];
    if (row.plain[i] != 0 && value.size() <= size_t(RecordFieldOf(field_number).length)) {
      // Printable ASCII that fits: each character its own code page 437 code.
      const auto* bytes = reinterpret_cast<const uint8_t*>(value.data());
      if (field_number == field::Date || field_number == field::Time) {
        AssignField(record, field_number, bytes, value.size());
      } else {
        std::memcpy(FieldBytes(record, field_number) + 1, bytes, value.size());
      }
      continue;
    }
    bool changed = false;
    const std::string wrong = ToFieldChars(value, field_number, outside, chars, changed, reading);
    if (!wrong.empty()) return Where(row.line, columns, i) + ": " + wrong;
    reading.changed_values += changed ? 1 : 0;
    if (field_number == field::Date || field_number == field::Time) {
      AssignField(record, field_number, chars.codes, chars.count);
    } else {
      std::copy(chars.codes, chars.codes + chars.count, FieldBytes(record, field_number) + 1);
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

namespace {

// Each code page 437 code as it stands in a value: its UTF-8 bytes (1 to
// 3), code 0, which the form shows blank, as a blank.
struct Utf8Codes {
  uint8_t size[256];
  char bytes[256][4];
  Utf8Codes() {
    for (int code = 0; code < 256; ++code) {
      const char* text = code == 0 ? " " : Cp437ToUtf8(static_cast<uint8_t>(code));
      size[code] = static_cast<uint8_t>(std::strlen(text));
      std::memcpy(bytes[code], text, size[code]);
    }
  }
};

// The characters [at, length) as UTF-8, their quotes doubled when
// `quoted`; false, with nothing written, when a character is a comma or a
// quote and the value is not `quoted`.
bool WriteChars(const uint8_t* chars, int at, int length, bool quoted, char*& out) {
  static const Utf8Codes utf8;
  char* to = out;
  for (; at < length; ++at) {
    const uint8_t code = chars[at];
    if (code == '"' || code == ',') {
      if (!quoted) return false;
      if (code == '"') *to++ = '"';
    }
    std::memcpy(to, utf8.bytes[code], 4);  // the room allows it; only `size` count
    to += utf8.size[code];
  }
  out = to;
  return true;
}

// Writes the value of `length` characters at `chars` as one field: in
// quotes, its quotes doubled, when it holds a comma or a quote (no code's
// UTF-8 holds CR or LF: codes 10 and 13 are the glyphs ◙ and ♪). Runs of
// sixteen printable ASCII characters (32 to 126, no comma or quote) are
// copied as they are where the processor has SSE2. Returns the end of what
// was written; out has room for 3 bytes a character, 2 quotes and 3 bytes
// more.
char* WriteValue(const uint8_t* chars, int length, char* out) {
  char* const start = out;
  int at = 0;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
  for (; at + 16 <= length; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + at));
    const __m128i plain = PrintableAsciiBytes(bytes);
    const __m128i special =
        _mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote));
    if (_mm_movemask_epi8(_mm_andnot_si128(special, plain)) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    out += 16;
  }
#endif
  if (WriteChars(chars, at, length, false, out)) return out;
  out = start;
  *out++ = '"';
  WriteChars(chars, 0, length, true, out);
  *out++ = '"';
  return out;
}

}  // namespace

size_t WriteRecordRow(const RegisterRecord& record, char* out) {
  char* at = out;
  for (int field_number = 1; field_number <= CsvFields; ++field_number) {
    const uint8_t* chars = FieldBytes(record, field_number) + 1;
    int length = RecordFieldOf(field_number).length;
    while (length > 0 && (chars[length - 1] == ' ' || chars[length - 1] == 0)) --length;
    if (field_number > 1) *at++ = ',';
    at = WriteValue(chars, length, at);
  }
  *at++ = '\r';
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

std::string CsvHeaderRow() {
  std::string row;
  for (int field_number = 1; field_number <= CsvFields; ++field_number) {
    if (field_number > 1) row += ',';
    AppendCsvField(row, RecordFieldOf(field_number).name);
  }
  return row + "\r\n";
}

std::string CsvRecordRow(const RegisterRecord& record) {
  char row[MaxRecordRowSize];
  return std::string(row, WriteRecordRow(record, row));
}

CsvRecordReader::CsvRecordReader(CsvReader& reader, OutsideCharacters outside)
    : reader_(reader), outside_(outside) {}

bool CsvRecordReader::ReadHeader() {
  CsvRow header;
  if (!reader_.Next(header)) {
    reading_.error = reader_.error().what.empty() ? "no header row: the file is empty"
                                                  : SyntaxError(reader_.error(), columns_);
    return false;
  }
  reading_.error = MapColumns(header, columns_);
  return reading_.error.empty();
}

bool CsvRecordReader::Next(RegisterRecord& record) {
  if (ended_) return false;
  if (!started_) {
    started_ = true;
    if (!ReadHeader()) return !(ended_ = true);
  }
  if (!reader_.Next(row_)) {
    if (!reader_.error().what.empty()) reading_.error = SyntaxError(reader_.error(), columns_);
    return !(ended_ = true);
  }
  reading_.error = MakeRecord(row_, columns_, outside_, record, reading_);
  if (!reading_.error.empty()) return !(ended_ = true);
  ++reading_.records;
  return true;
}

CsvReading ReadCsvRecords(const std::string& text, OutsideCharacters outside,
                          RegisterRecord& record, const std::function<void()>& take) {
  CsvReader reader(text);
  CsvRecordReader records(reader, outside);
  while (records.Next(record)) {
    if (take) take();
  }
  return records.reading();
}

bool ExportRecords(RegisterDatabase& database, const std::function<bool(std::string_view)>& write) {
  constexpr size_t Chunk = size_t{1} << 18;
  // Not cleared first: only the pages that rows reach are touched.
  const auto buffer = std::make_unique_for_overwrite<char[]>(Chunk + MaxRecordRowSize);
  const std::string header = CsvHeaderRow();
  size_t used = header.copy(buffer.get(), header.size());
  uint8_t key[MaxKeyLength + 1] = {};
  RecordNumber number = 0;
  RegisterRecord record;
  IndexItems items(database, IndexId::Entry);
  while (items.Next(number, key)) {
    database.Read(number, record);
    used += WriteRecordRow(record, buffer.get() + used);
    if (used < Chunk) continue;
    if (!write(std::string_view(buffer.get(), used))) return false;
    used = 0;
  }
  return used == 0 || write(std::string_view(buffer.get(), used));
}

long AddCsvRecords(RegisterDatabase& database, CsvRecordReader& records) {
  const auto batch = std::make_unique<RegisterRecord[]>(AppendBatch);
  long added = 0;
  database.BeginAppending();
  for (bool more = true; more;) {
    int count = 0;
    while (count < AppendBatch && (more = records.Next(batch[count]))) ++count;
    if (count == 0) continue;
    RecordNumber last = 0;
    database.Append(batch.get(), count, last);
    added += count;
  }
  database.EndAppending();
  database.Flush();
  return added;
}

long AddCsvRecords(RegisterDatabase& database, const std::string& text, OutsideCharacters outside) {
  CsvReader reader(text);
  CsvRecordReader records(reader, outside);
  return AddCsvRecords(database, records);
}

}  // namespace regform
