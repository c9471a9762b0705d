// The lock file's content (lock_file.h).
#include "platform/lock_file.h"

#include <cstdio>
#include <cstring>

namespace regform {
namespace {

constexpr long LargestPid = 2147483647;
constexpr char ChangeLinePrefix[] = "regform lock changes ";
// Ties the prefix to the layout: its length must equal ChangeCountAt, so the count's digits follow
// it directly.
static_assert(sizeof ChangeLinePrefix - 1 == ChangeCountAt);
// Writer line columns: the pid fills 2 to 11, the boot id 13 to 44, the program starts at 46, and
// columns 1, 12 and 45 are separator blanks.
constexpr size_t PidAt = 2, PidWidth = 10, BootAt = 13, ProgramAt = 46;
static_assert(ProgramAt + ProgramCapacity < LockLineLength);

bool PlainCharacter(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

bool HexDigit(uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool Blanks(const uint8_t* bytes, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != ' ') return false;
  }
  return true;
}

bool PlainName(const char* name, size_t length) {
  if (length == 0 || length > ProgramCapacity) return false;
  for (size_t i = 0; i < length; ++i) {
    if (!PlainCharacter(static_cast<uint8_t>(name[i]))) return false;
  }
  return true;
}

bool BootId(const char* boot) {
  if (std::strlen(boot) != BootIdLength) return false;
  for (size_t i = 0; i < BootIdLength; ++i) {
    if (!HexDigit(static_cast<uint8_t>(boot[i]))) return false;
  }
  return true;
}

// A decimal process number of 1 to LargestPid, without sign or leading
// zero, in `bytes`; -1 when it is not one.
long ReadPid(const uint8_t* bytes, size_t size) {
  long pid = 0;
  for (size_t at = 0; at < size; ++at) {
    if (bytes[at] < '0' || bytes[at] > '9' || (at == 0 && bytes[at] == '0')) return -1;
    pid = pid * 10 + (bytes[at] - '0');
    if (pid > LargestPid) return -1;
  }
  return size == 0 ? -1 : pid;
}

bool ReadChangeLine(const uint8_t* line, uint64_t& changes) {
  if (std::memcmp(line, ChangeLinePrefix, ChangeCountAt) != 0) return false;
  changes = 0;
  for (size_t i = 0; i < ChangeCountDigits; ++i) {
    const uint8_t c = line[ChangeCountAt + i];
    if (!HexDigit(c)) return false;
    // Only lower-case hex is accepted; for example fourteen zeros then "ff" give 255.
    changes = changes * 16 + uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  // The 58 bytes between the last digit and the line feed (96 - 21 - 16 - 1) must be blanks.
  return Blanks(line + ChangeCountAt + ChangeCountDigits,
                LockLineLength - ChangeCountAt - ChangeCountDigits - 1);
}

bool ReadWriterLine(const uint8_t* line, WriterLine& writer) {
  writer = WriterLine{};
  if (Blanks(line, LockLineLength - 1)) return true;  // a free line
  const char state = static_cast<char>(line[WriterStateAt]);
  if (state != 'C' && state != 'I' && state != 'U') return false;
  if (line[1] != ' ' || line[BootAt - 1] != ' ' || line[ProgramAt - 1] != ' ') return false;
  size_t pid_start = PidAt;
  while (pid_start < PidAt + PidWidth && line[pid_start] == ' ') ++pid_start;
  // The pid is right-aligned: leading blanks are skipped, so "      4711" is read from column 8 as
  // four digits; a field of blanks only has size 0 and reads as no pid.
  writer.pid = ReadPid(line + pid_start, PidAt + PidWidth - pid_start);
  if (writer.pid < 0) return false;
  std::memcpy(writer.boot, line + BootAt, BootIdLength);
  writer.boot[BootIdLength] = '\0';
  if (!BootId(writer.boot)) return false;
  size_t length = 0;
  while (length < ProgramCapacity && line[ProgramAt + length] != ' ') ++length;
  // The name runs to the first blank or ProgramCapacity bytes; a 33-character name leaves a
  // non-blank at column 78, which the blank check below rejects.
  std::memcpy(writer.program, line + ProgramAt, length);
  writer.program[length] = '\0';
  if (!PlainName(writer.program, length)) return false;
  if (!Blanks(line + ProgramAt + length, LockLineLength - 1 - ProgramAt - length)) return false;
  writer.state = static_cast<WriterLine::State>(state);
  return true;
}

// The mark of an earlier version: exactly "PID PROGRAM\n".
bool ReadOldMark(const uint8_t* bytes, size_t size, WriterLine& writer) {
  if (size < 4 || bytes[size - 1] != '\n') return false;
  const uint8_t* blank = static_cast<const uint8_t*>(std::memchr(bytes, ' ', size));
  if (blank == nullptr) return false;
  writer = WriterLine{};
  writer.pid = ReadPid(bytes, size_t(blank - bytes));
  // The name lies between the first blank and the line feed: for "4711 regform\n" (13 bytes, blank
  // at 4) it is 13 - 1 - 5 = 7 bytes; a second blank makes it not plain.
  const size_t length = size_t(bytes + size - 1 - (blank + 1));
  const char* program = reinterpret_cast<const char*>(blank + 1);
  if (writer.pid < 0 || !PlainName(program, length)) return false;
  std::memcpy(writer.program, program, length);
  writer.program[length] = '\0';
  // The old mark holds no state or boot id, so it is read as a writer caught changing, and its
  // boot field stays as default-initialised.
  writer.state = WriterLine::State::Changing;  // cut short, of some boot
  return true;
}

}  // namespace

LockFileContent ParseLockFile(const uint8_t* bytes, size_t size) {
  LockFileContent content;
  if (size == 0) return content;
  content.kind = LockFileContent::Kind::Damaged;
  // An old mark is at most 44 bytes, shorter than one 96-byte line, so it cannot be mistaken for
  // the line format.
  if (ReadOldMark(bytes, size, content.lines[0])) {
    content.kind = LockFileContent::Kind::Lines;
    content.line_count = 1;
    return content;
  }
  // Only whole lines are accepted, at most the change line and 32 writer lines (3168 bytes); a
  // file of exactly one line has no writer lines.
  if (size % LockLineLength != 0 || size > LockFileCapacity) return content;
  const size_t lines = size / LockLineLength;
  for (size_t i = 0; i < lines; ++i) {
    // Every line feed is checked first, so the readers below may index any byte of each line.
    if (bytes[(i + 1) * LockLineLength - 1] != '\n') return content;
  }
  if (!ReadChangeLine(bytes, content.changes)) return content;
  for (size_t i = 1; i < lines; ++i) {
    // Line i of the file (the change line is 0) fills slot i - 1; one bad writer line makes the
    // whole file Damaged.
    if (!ReadWriterLine(bytes + i * LockLineLength, content.lines[i - 1])) return content;
  }
  content.line_count = int(lines) - 1;
  content.kind = LockFileContent::Kind::Lines;
  return content;
}

void FormatChangeLine(uint64_t changes, char* line) {
  std::memset(line, ' ', LockLineLength);
  std::memcpy(line, ChangeLinePrefix, ChangeCountAt);
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(changes));
  std::memcpy(line + ChangeCountAt, digits, ChangeCountDigits);
  line[LockLineLength - 1] = '\n';
}

void FormatWriterLine(const WriterLine& writer, char* line) {
  std::memset(line, ' ', LockLineLength);
  line[LockLineLength - 1] = '\n';
  const size_t length = std::strlen(writer.program);
  // Any field that would not read back leaves the line all blanks, which ParseLockFile reads as a
  // free line.
  if (writer.state == WriterLine::State::Free || writer.pid <= 0 || writer.pid > LargestPid ||
      !PlainName(writer.program, length) || !BootId(writer.boot)) {
    return;
  }
  line[WriterStateAt] = static_cast<char>(writer.state);
  char pid[PidWidth + 1];
  std::snprintf(pid, sizeof pid, "%10ld", writer.pid);
  std::memcpy(line + PidAt, pid, PidWidth);
  std::memcpy(line + BootAt, writer.boot, BootIdLength);
  std::memcpy(line + ProgramAt, writer.program, length);
}

std::string DescribeWriter(const WriterLine& writer) {
  return "process " + std::to_string(writer.pid) + " (" + writer.program + ")";
}

CutShort FindCutShort(const LockFileContent& content, const char* boot, long own_pid) {
  CutShort cut;
  if (content.kind == LockFileContent::Kind::Damaged) {
    cut.found = true;
    cut.who = DamagedLockFileText;
    return cut;
  }
  bool cut_short = false;
  for (int i = 0; i < content.line_count; ++i) {
    const WriterLine& line = content.lines[i];
    if (line.state == WriterLine::State::Free) continue;
    // A line is this program's own only when both boot and pid match; the same pid from another
    // boot counts as another writer.
    const bool this_boot = std::strcmp(line.boot, boot) == 0;
    if (this_boot && line.pid == own_pid) continue;
    // Any line of another boot counts as cut short mid-change whatever its letter; for this boot
    // only C does.
    const bool changing = line.state == WriterLine::State::Changing || !this_boot;
    if (!changing && line.state != WriterLine::State::Unchecked) continue;
    if (!cut.found) cut.who = DescribeWriter(line);
    cut.found = true;
    cut_short = cut_short || changing;
  }
  cut.unchecked_only = cut.found && !cut_short;
  return cut;
}

}  // namespace regform
