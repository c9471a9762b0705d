// The content of REGISTER.LCK, the database's lock file: the count of the
// database's changes, by which a program learns that others changed it, and
// one line for each program that changes it, by which an unclean end is
// known.
//
// The file is text in lines of exactly LockLineLength bytes, each padded
// with blanks and ended by a line feed:
//
//   line 1    "regform lock changes XXXXXXXXXXXXXXXX"   the change count, 16
//             lower-case hex digits at ChangeCountAt: raised by one by every
//             command that changed the database, when its commit is done;
//             a new file starts it at a number of its own, so that a file
//             made anew never repeats the count of one it replaced.
//   line 2..  a writer line (one per program that has changed the database
//             since this machine started), or a free line (all blanks):
//               col 0       its state: C changing (a command's changes are
//                           under way), I idle (its last commit is done), U
//                           unchecked (faults a check found were let stand)
//               col 2..11   its process number, right-aligned
//               col 13..44  the machine's boot id (32 hex digits)
//               col 46..    its program's name (plain characters)
//
// A program claims a line (written and synced to disk) before its first
// change, sets C before each command's changes and I after their commit,
// and frees its line at its clean end. Left behind by a program that is
// gone, a line tells whether it was cut short in a change: C, or any line of
// an earlier boot (a power cut takes the state that was not yet on disk
// with it), or U. An I line of this boot is a program killed between
// commands: nothing to check.
//
// The file is anyone's to write in a shared directory, so what it holds is
// read as that and nothing else: content of any other shape is damaged (and
// counts as a change cut short), and its bytes are never shown. An old file
// that holds only "PID PROGRAM\n", the mark of an earlier version of the
// programs, is read as the line of a writer cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace regform {

constexpr size_t LockLineLength = 96;
constexpr int LockWriterLines = 32;
constexpr size_t LockFileCapacity = LockLineLength * (1 + LockWriterLines);
constexpr size_t ChangeCountAt = 21;  // in line 1
constexpr size_t ChangeCountDigits = 16;
constexpr size_t WriterStateAt = 0;  // in a writer line
constexpr size_t ProgramCapacity = 32;
constexpr size_t BootIdLength = 32;

struct WriterLine {
  enum class State : char { Free = ' ', Changing = 'C', Idle = 'I', Unchecked = 'U' };
  State state = State::Free;
  long pid = 0;
  char boot[BootIdLength + 1] = "";
  char program[ProgramCapacity + 1] = "";
};

struct LockFileContent {
  enum class Kind {
    Empty,    // no content: nothing has been written yet
    Lines,    // the change count and the writer lines
    Damaged,  // anything else: read as a change cut short
  };
  Kind kind = Kind::Empty;
  uint64_t changes = 0;
  int line_count = 0;  // writer lines, free ones included
  WriterLine lines[LockWriterLines];
};

// Reads the file's content (`size` bytes; a file longer than
// LockFileCapacity is damaged, so no more than LockFileCapacity + 1 bytes
// need be read).
LockFileContent ParseLockFile(const uint8_t* bytes, size_t size);

// Line 1 with `changes`, and a writer line, each exactly LockLineLength
// bytes into `line`. FormatWriterLine writes a free line for a line whose
// program name is not plain (1 to ProgramCapacity letters, digits, '.', '_'
// or '-') or whose boot id is not 32 hex digits.
void FormatChangeLine(uint64_t changes, char* line);
void FormatWriterLine(const WriterLine& writer, char* line);

// How messages name a writer: "process 4711 (regform)".
std::string DescribeWriter(const WriterLine& writer);
constexpr const char* DamagedLockFileText = "an unknown program (its mark is damaged)";

// What the lines left by programs that are gone say, for a program of this
// boot (`boot`) with process number `own_pid`: whether a change was cut
// short (or faults were let stand), and who left it (the first such line,
// described; or DamagedLockFileText).
struct CutShort {
  bool found = false;
  bool unchecked_only = false;  // only U lines: faults let stand, nothing cut short since
  std::string who;
};
CutShort FindCutShort(const LockFileContent& content, const char* boot, long own_pid);

}  // namespace regform
