// Fuzz target: the CSV reader on arbitrary text, as regimport reads its
// standard input. Reading must never crash or hang, and the rows must come
// with ascending line numbers. Every record read must go out and in again
// unchanged: its row as regexport writes it, under the header row, reads
// back as exactly one record whose row is the same.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "register/csv.h"
#include "register/record_csv.h"

namespace regform {
namespace {

void CheckRowsAscend(const std::string& text) {
  CsvReader reader(text);
  CsvRow row;
  int last_line = 0;
  while (reader.Next(row)) {
    if (row.line <= last_line || row.fields.empty()) std::abort();
    last_line = row.line;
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
