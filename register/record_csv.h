// Register records as CSV (csv.h), the form in which regexport writes them
// and regimport reads them.
//
//   header row   the names of the form's fields in field order, all but the
//                prompt line: date,time,entry,title,line_3,registration_fee,
//                register_to_1, ... ,line_22 (33 columns)
//   record row   each field's characters, trailing blanks left out, as UTF-8
//                (code page 437 converted; code 0, which the form shows as a
//                blank, is written as a blank)
//
// Reading back: the header row is required; columns are matched by name,
// ignoring case and blanks around the name, in any order; a column that is
// missing leaves its field blank; a column the form does not have, or one
// named twice, is an error. A value must fit its field and hold only
// characters of code page 437, as platform/cp437.h has them (☺ for code 1,
// ...), and no control character: code 0, which the form shows as a blank
// and regexport writes as one, would not come back as it went in. Taking
// each character that code page 437 lacks as its nearest equivalent
// (platform/cp437_nearest.h) is a choice of the reader's caller. Each row
// becomes a record made as the form makes one: all blanks, the fields'
// characters set, the date, the time and the prompt assigned as whole
// strings.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "register/csv.h"
#include "register/record_layout.h"
#include "register/register_database.h"

namespace regform {

// The header row and a record's row, each ended by CR LF.
std::string CsvHeaderRow();
std::string CsvRecordRow(const RegisterRecord& record);
// A record's row written into `out`, which has room for MaxRecordRowSize
// bytes; returns its size. The longest row: every character of the 33
// fields 3 bytes of UTF-8 (or a doubled quote), each field quoted, the
// commas and CR LF, and 3 bytes of room after the last character.
constexpr size_t MaxRecordRowSize =
    3 * (FormRecordLength - 4 - FormFieldCount - RecordFieldOf(FormFieldCount).length) +
    3 * FormFieldCount + 2 + 3;
size_t WriteRecordRow(const RegisterRecord& record, char* out);

// How a value's characters that code page 437 lacks are taken.
enum class OutsideCharacters {
  Refuse,   // the first one refuses the text
  Nearest,  // each as its nearest equivalent; one that has none still refuses it
};

// What a CsvRecordReader found (ReadCsvRecords returns it too).
struct CsvReading {
  std::string error;  // "" or what is wrong, naming the line and the column
  // With an error for a character that has a nearest equivalent (refused
  // because the caller asked for Refuse): that equivalent as UTF-8.
  bool has_nearest = false;
  std::string nearest;
  long records = 0;         // rows read into a record (before the error)
  long changed_values = 0;  // of those, values with characters taken as their nearest
};

// Reads the rows of a CSV text, after its header row, into records, one at
// a time. Text from the file in a message is made printable
// (platform/printable.h).
class CsvRecordReader {
 public:
  CsvRecordReader(CsvReader& reader, OutsideCharacters outside);
  // The next row made into `record`; false at the end of the text or at an
  // error (reading().error), and from then on.
  bool Next(RegisterRecord& record);
  // What was read so far; `error` once Next found one.
  const CsvReading& reading() const { return reading_; }

 private:
  bool ReadHeader();

  CsvReader& reader_;
  OutsideCharacters outside_;
  CsvReading reading_;
  std::vector<int> columns_;  // the field of each column
  CsvRow row_;
  bool started_ = false, ended_ = false;
};

// Reads every row of `text` into `record` and calls `take` after each (no
// call when `take` is empty). On an error in a row, `take` has been called
// for the rows before it.
CsvReading ReadCsvRecords(const std::string& text, OutsideCharacters outside,
                          RegisterRecord& record, const std::function<void()>& take);

// Writes the header and every record reached through the ENTRY index, in
// ENTRY order, through `write` (which returns false when writing failed), a
// chunk of about 256 KiB of whole rows at a time; false when a write failed.
// The records are asked for a few ahead (index_items.h).
bool ExportRecords(RegisterDatabase& database, const std::function<bool(std::string_view)>& write);

// Adds each row that `records` makes, each record made as F6 makes one but
// stored at the end of the data file as RegisterDatabase::Append stores it
// (a failure on the way can be undone with CutBack), AppendBatch at a time,
// the index files under bulk writes meanwhile; then flushes the files. The
// files are byte for byte those of appending the records one by one.
// Returns the number of records added; the rows end at the end of the text
// or at an error (records.reading().error), which the caller looks at.
constexpr int AppendBatch = 64;
long AddCsvRecords(RegisterDatabase& database, CsvRecordReader& records);
// The same for a text that ReadCsvRecords has found right (with the same
// `outside`).
long AddCsvRecords(RegisterDatabase& database, const std::string& text, OutsideCharacters outside);

}  // namespace regform
