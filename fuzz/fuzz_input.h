// The layout of a fuzz input that carries the three database files: three
// little-endian 16-bit lengths, then REGISTER.DAT, REGISTER.I3 and
// REGISTER.I4 of those lengths (cut to what the input holds), then the rest,
// which a target reads as its operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/testing/fake_platform.h"

namespace regform {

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

// The input's three files on a fake platform (a file of length 0 is left
// out, so that the program finds it missing), and the rest of the input.
struct FuzzDatabase {
  std::unique_ptr<FakePlatform> fake;
  ByteReader ops;
};

FuzzDatabase PlantFuzzInput(const uint8_t* data, size_t size);

}  // namespace regform
