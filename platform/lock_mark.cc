// The mark of a writer at work (lock_mark.h).
#include "platform/lock_mark.h"

#include <cstdio>
#include <cstring>

namespace regform {
namespace {

constexpr long LargestPid = 2147483647;

bool PlainCharacter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool PlainProgram(const char* program, size_t length) {
  if (length == 0 || length > MarkProgramCapacity) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!PlainCharacter(static_cast<uint8_t>(program[i]))) return false;
  }
  return true;
}

// The decimal number at the start of `bytes`; its digits are counted in
// *digits. -1 when it is no valid process number.
long ReadPid(const uint8_t* bytes, size_t size, size_t* digits) {
  long pid = 0;
  size_t at = 0;
  // Reading stops at the first non-digit, which ParseLockMark then requires to be the blank.
  while (at < size && bytes[at] >= '0' && bytes[at] <= '9') {
    if (at == 0 && bytes[at] == '0') return -1;  // no leading zero (and no pid 0)
    pid = pid * 10 + (bytes[at] - '0');
    if (pid > LargestPid) return -1;
    ++at;
  }
  *digits = at;
  return at == 0 ? -1 : pid;
}

}  // namespace

LockMark ParseLockMark(const uint8_t* bytes, size_t size) {
  LockMark mark;
  if (size == 0) return mark;
  mark.kind = LockMark::Kind::Damaged;
  // A mark must be at most 44 bytes and end in a line feed; anything after that line feed makes
  // the last byte something else.
  if (size > MarkCapacity || bytes[size - 1] != '\n') return mark;
  size_t digits = 0;
  const long pid = ReadPid(bytes, size, &digits);
  // digits + 1 < size keeps bytes[digits] inside the content; for "4711\n" the byte after the
  // digits is the line feed, not the blank, so it is damaged.
  if (pid < 0 || digits + 1 >= size || bytes[digits] != ' ') return mark;
  const char* program = reinterpret_cast<const char*>(bytes + digits + 1);
  // For "4711 regform\n": 13 - 4 - 2 = 7 bytes; a second blank or an empty name fails
  // PlainProgram.
  const size_t length = size - digits - 2;  // without the blank and the line feed
  if (!PlainProgram(program, length)) return mark;
  mark.kind = LockMark::Kind::Valid;
  mark.pid = pid;
  std::memcpy(mark.program, program, length);
  mark.program[length] = '\0';
  return mark;
}

std::string DescribeLockMark(const LockMark& mark) {
  switch (mark.kind) {
    case LockMark::Kind::None:
      return "";
    case LockMark::Kind::Valid:
      return "process " + std::to_string(mark.pid) + " (" + mark.program + ")";
    case LockMark::Kind::Damaged:
      break;
  }
  return "an unknown program (its mark is damaged)";
}

size_t FormatLockMark(long pid, const char* program, char* text) {
  if (pid <= 0 || pid > LargestPid || !PlainProgram(program, std::strlen(program))) return 0;
  char line[MarkCapacity + 1];
  // The longest valid mark is 44 bytes, so it fits the 45-byte buffer with its terminating zero,
  // which is not copied to text.
  const int length = std::snprintf(line, sizeof line, "%ld %s\n", pid, program);
  std::memcpy(text, line, size_t(length));
  return size_t(length);
}

}  // namespace regform
