// The mark of a writer at work, the whole content of the database's lock
// file while a program that changes the database runs (and after one that
// did not end cleanly):
//
//   PID PROGRAM\n        for example "4711 regform\n"
//
// PID is the process's number in decimal (1 to 2147483647, no sign, no
// leading zero); PROGRAM is 1 to MarkProgramCapacity plain characters
// (ASCII letters, digits, '.', '_' and '-'); one blank between them, one
// line feed at the end, nothing after it.
//
// The file is anyone's to write in a shared directory, so what it holds is
// read as that and nothing else: a mark that is not exactly of this form is
// damaged, and its bytes are never shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace regform {

constexpr size_t MarkProgramCapacity = 32;
// The longest mark: ten digits, a blank, the program, a line feed.
constexpr size_t MarkCapacity = 10 + 1 + MarkProgramCapacity + 1;

struct LockMark {
  enum class Kind {
    None,     // the file is empty: no writer left a mark
    Valid,    // pid and program hold the mark
    Damaged,  // something else is in the file
  };
  Kind kind = Kind::None;
  long pid = 0;
  char program[MarkProgramCapacity + 1] = "";
};

// Reads the file's content (`size` bytes; a mark longer than MarkCapacity
// is damaged, so the caller needs to read no more than MarkCapacity + 1).
LockMark ParseLockMark(const uint8_t* bytes, size_t size);

// How messages name the writer of a mark: "process 4711 (regform)"; "an
// unknown program (its mark is damaged)"; empty for no mark. Only plain
// characters.
std::string DescribeLockMark(const LockMark& mark);

// The mark of `pid` running `program` into `text` (room for MarkCapacity
// bytes; no terminating zero). Its length, or 0 when `program` is not a
// valid program name.
size_t FormatLockMark(long pid, const char* program, char* text);

}  // namespace regform
