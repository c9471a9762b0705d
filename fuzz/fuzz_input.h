// The layout of a fuzz input that carries the three database files: three
// little-endian 16-bit lengths, then REGISTER.DAT, REGISTER.I3 and
// REGISTER.I4 of those lengths (cut to what the input holds), then the rest,
// which a target reads as its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/testing/fake_platform.h"

namespace regform {

struct FuzzInput {
  std::vector<uint8_t> data_file, entry_index, title_index;
  const uint8_t* rest = nullptr;
  size_t rest_size = 0;
};

FuzzInput SplitFuzzInput(const uint8_t* data, size_t size);

// Puts the three files into the fake file system (a file of length 0 is
// left out, so that the program finds it missing).
void PlantFuzzFiles(const FuzzInput& input, FakeFileSystem& files);

// Reads operation bytes one at a time; 0 once they run out.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool More() const { return at_ < size_; }
  uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace regform
