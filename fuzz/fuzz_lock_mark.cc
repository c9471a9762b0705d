// Fuzz target: the lock file's mark read from arbitrary content. The read
// must never crash; whatever the content, the words that name its writer
// hold only plain printable characters (a mark is never shown raw); a mark
// read as valid is written back as the very same bytes, and only such
// content is valid.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/lock_mark.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  const LockMark mark = ParseLockMark(data, size);
  const std::string described = DescribeLockMark(mark);
  for (const char c : described) {
    if (c < ' ' || c > '~') std::abort();
  }
  if ((mark.kind == LockMark::Kind::None) != (size == 0)) std::abort();
  if (mark.kind != LockMark::Kind::Valid) return 0;
  char text[MarkCapacity];
  const size_t length = FormatLockMark(mark.pid, mark.program, text);
  if (length != size || std::memcmp(text, data, size) != 0) std::abort();
  return 0;
}
