// Fuzz target: the CSV reader on arbitrary text, as regimport reads its
// standard input. Reading must never crash or hang, and the rows must come
// with ascending line numbers; read a few bytes at a time through a small
// window, the text must give the same rows and the same error as read whole. Every record read must
// go out and in again unchanged: its row as regexport writes it, under the header row, reads back
// as exactly one record whose row is the same.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "register/csv.h"
#include "register/record_csv.h"

namespace regform {
namespace {

// The text handed out three bytes at a time.
class Pieces final : public CsvSource {
 public:
  explicit Pieces(const std::string& text) : text_(text) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min({size, size_t{3}, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

void CheckRowsAscend(const std::string& text) {
  CsvReader reader(text);
  Pieces pieces(text);
  CsvReader piecewise(pieces, 4);
  CsvRow row, again;
  int last_line = 0;
  for (;;) {
    const bool read = reader.Next(row);
    if (piecewise.Next(again) != read) std::abort();
    if (!read) break;
    if (row.line <= last_line || row.fields.empty()) std::abort();
    if (again.line != row.line || again.fields != row.fields || again.plain != row.plain) {
      std::abort();
    }
    last_line = row.line;
  }
  if (piecewise.error().what != reader.error().what ||
      piecewise.error().line != reader.error().line ||
      piecewise.error().value != reader.error().value) {
    std::abort();
  }
}

void CheckRoundTrip(const RegisterRecord& record) {
  const std::string row = CsvRecordRow(record);
  RegisterRecord again;
  int count = 0;
  const std::string wrong =
      ReadCsvRecords(CsvHeaderRow() + row, OutsideCharacters::Refuse, again, [&] {
        ++count;
      }).error;
  if (!wrong.empty() || count != 1 || CsvRecordRow(again) != row) {
    std::fprintf(stderr, "row %s read back as %d records (%s): %s", row.c_str(), count,
                 wrong.c_str(), count == 1 ? CsvRecordRow(again).c_str() : "\n");
    std::abort();
  }
}

}  // namespace
}  // namespace regform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  const std::string text(reinterpret_cast<const char*>(data), size);
  CheckRowsAscend(text);
  RegisterRecord record;
  // Both ways of taking characters outside code page 437: whatever a record
  // ends up holding goes out and back unchanged.
  for (OutsideCharacters outside : {OutsideCharacters::Refuse, OutsideCharacters::Nearest}) {
    ReadCsvRecords(text, outside, record, [&] { CheckRoundTrip(record); });
  }
  return 0;
}
