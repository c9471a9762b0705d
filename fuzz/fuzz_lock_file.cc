// Fuzz target: the lock file's content read from arbitrary bytes. The read
// must never crash; whatever the content, the words that name a writer hold
// only plain printable characters (the file's bytes are never shown raw);
// and content read as lines is written back, line by line, as the very
// same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lock_file.h"

namespace {

void CheckPlain(const std::string& words) {
  for (const char c : words) {
    if (c < ' ' || c > '~') std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  const LockFileContent content = ParseLockFile(data, size);
  if ((content.kind == LockFileContent::Kind::Empty) != (size == 0)) std::abort();
  CheckPlain(FindCutShort(content, "0123456789abcdef0123456789abcdef", 4711).who);
  if (content.kind != LockFileContent::Kind::Lines) return 0;
  for (int i = 0; i < content.line_count; ++i) {
    if (content.lines[i].state != WriterLine::State::Free)
      CheckPlain(DescribeWriter(content.lines[i]));
  }
  if (size % LockLineLength != 0) return 0;  // an earlier version's mark
  char line[LockLineLength];
  FormatChangeLine(content.changes, line);
  if (std::memcmp(line, data, LockLineLength) != 0) std::abort();
  for (int i = 0; i < content.line_count; ++i) {
    FormatWriterLine(content.lines[i], line);
    if (std::memcmp(line, data + (i + 1) * LockLineLength, LockLineLength) != 0) std::abort();
  }
  return 0;
}
