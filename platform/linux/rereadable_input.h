// An input read twice, as regimport reads its standard input: a first time
// to check it whole, a second time to take it in, without holding it in
// memory. A regular file is read again from where it stood at Open; any
// other input (a pipe, a terminal) is copied, while it is read the first
// time, into a temporary file of its own, which the second reading reads.
// The temporary file has no name (O_TMPFILE, or a name removed at once) in
// $TMPDIR, or /tmp, so that nothing is left behind however the program ends,
// and it takes no room on the disk of the files the program changes.
//
// The second reading reads no more bytes than the first one did: an input
// that grew meanwhile is taken as it was first read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace regform {

class RereadableInput {
 public:
  RereadableInput() = default;
  RereadableInput(const RereadableInput&) = delete;
  RereadableInput& operator=(const RereadableInput&) = delete;
  ~RereadableInput();

  // Takes the input open on `fd` (not closed here), to be read `twice` or
  // once only (then no copy is made). 0, or the system's error when the
  // temporary file could not be made.
  int Open(int fd, bool twice = true);
  // Up to `size` bytes into `buffer`; 0 at the end, or after an error
  // (error() tells; the first reading stops at it).
  size_t Read(char* buffer, size_t size);
  // Back to the start, for the second reading: 0 or the system's error.
  int Rewind();
  int error() const { return error_; }
  // Whether the error was one of keeping the copy (the temporary file's
  // disk full, say), not of reading the input.
  bool keeping_failed() const { return keeping_failed_; }
  // The bytes the first reading took.
  int64_t first_length() const { return first_length_; }

 private:
  // Copies what the first reading took into the temporary file.
  bool Keep(const char* bytes, size_t size);

  int input_ = -1;
  int copy_ = -1;  // the temporary file, when the input is not a regular file
  bool twice_ = false;
  int64_t start_ = 0;  // a regular file's offset at Open
  bool second_ = false;
  int64_t first_length_ = 0;
  int64_t read_again_ = 0;  // bytes the second reading took
  int error_ = 0;
  bool keeping_failed_ = false;
};

}  // namespace regform
