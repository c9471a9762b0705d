// Comma-separated values as RFC 4180 has them: rows of fields separated by
// commas and ended by CR LF; a field that holds a comma, a double quote, CR
// or LF is enclosed in double quotes, a double quote inside it doubled.
//
// Reading is lenient where files from other programs differ harmlessly: a
// row may end with LF alone, the last row needs no line end, a UTF-8 byte
// order mark at the start is skipped, and empty lines are skipped. A quote
// in the middle of an unquoted field, text after a closing quote and a
// quoted field that never closes are errors.
//
// The reader takes its text whole (a string) or a piece at a time from a
// CsvSource, holding no more of it than a window of WindowSize bytes, or
// the row it is reading where one is longer; the rows, their lines and the
// errors are the same either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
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

// A row as the reader read it. The values are views of the reader's text
// (a value written unquoted) or of `unquoted` (one written in quotes, its
// quotes taken away); they are good until the reader reads the next row.
struct CsvRow {
  int line = 0;  // the line of the text where the row starts, from 1
  std::vector<std::string_view> fields;
  // Per field: 1 when it was written unquoted and holds nothing but
  // printable ASCII (codes 32 to 126), which a reader may take as it is;
  // 0 otherwise.
  std::vector<uint8_t> plain;
  std::string unquoted;
};

// Where a reader takes its text from, a piece at a time.
class CsvSource {
 public:
  // Up to `size` bytes of the text, the next after those read before, into
  // `buffer`; 0 at its end.
  virtual size_t Read(char* buffer, size_t size) = 0;

 protected:
  ~CsvSource() = default;
};

class CsvReader {
 public:
  static constexpr size_t WindowSize = size_t{1} << 20;

  // Reads `text` in place: it must outlive the reader.
  explicit CsvReader(const std::string& text);
  explicit CsvReader(std::string&&) = delete;
  // Reads the text of `source`, which must outlive the reader, through a
  // window of `window` bytes at first.
  explicit CsvReader(CsvSource& source, size_t window = WindowSize);
  // The next row; false at the end of the text or at an error.
  bool Next(CsvRow& row);
  // Where the reading stopped on an error (`what` empty at the end).
  const CsvError& error() const { return error_; }

 private:
  enum class Outcome { Row, End, CutShort };
  Outcome ReadRow(CsvRow& row);
  // Where a value lies: in the text, or in the row's `unquoted`.
  struct Span {
    size_t begin = 0, size = 0;
    bool unquoted = false;
  };
  bool ReadField(CsvRow& row, Span& span, uint8_t& plain, int value);
  bool ReadQuoted(std::string& unquoted, Span& span, int value);
  bool Fail(int line, int value, const char* what);
  bool EndsAt(size_t at);
  bool AtLineEnd();
  void SkipLineEnd();
  // More of the source's text into the window, the row in hand kept.
  void Refill();
  void SkipByteOrderMark();

  CsvSource* source_ = nullptr;
  std::vector<char> window_;
  const char* text_ = nullptr;
  size_t end_ = 0;      // the text's bytes in hand: text_[0 .. end_)
  bool last_ = true;    // the text ends at end_
  bool short_ = false;  // the row in hand ran into end_ before the text's end
  bool started_ = false;
  size_t at_ = 0;
  int line_ = 1;
  CsvError error_;
  std::vector<Span> spans_;  // the row in hand's values
};

}  // namespace regform
