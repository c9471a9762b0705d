// Comma-separated values as RFC 4180 has them: rows of fields separated by
// commas and ended by CR LF; a field that holds a comma, a double quote, CR
// or LF is enclosed in double quotes, a double quote inside it doubled.
//
// Reading is lenient where files from other programs differ harmlessly: a
// row may end with LF alone, the last row needs no line end, a UTF-8 byte
// order mark at the start is skipped, and empty lines are skipped. A quote
// in the middle of an unquoted field, text after a closing quote and a
// quoted field that never closes are errors.
#pragma once

#include <string>
#include <vector>

namespace regform {

// Appends `value` as one field, quoted when it has to be.
void AppendCsvField(std::string& row, const std::string& value);

// What is wrong with the text and where: the line (from 1) and the place of
// the value in its row (from 1). No error: `what` is empty.
struct CsvError {
  int line = 0;
  int value = 0;
  std::string what;
};

struct CsvRow {
  int line = 0;  // the line of the text where the row starts, from 1
  std::vector<std::string> fields;
};

class CsvReader {
 public:
  // Reads `text` in place: it must outlive the reader.
  explicit CsvReader(const std::string& text);
  explicit CsvReader(std::string&&) = delete;
  // The next row; false at the end of the text or at an error.
  bool Next(CsvRow& row);
  // Where the reading stopped on an error (`what` empty at the end).
  const CsvError& error() const { return error_; }

 private:
  bool ReadField(std::string& field, int value);
  bool Fail(int line, int value, const char* what);
  bool AtLineEnd() const;
  void SkipLineEnd();

  const std::string& text_;
  size_t at_ = 0;
  int line_ = 1;
  CsvError error_;
};

}  // namespace regform
