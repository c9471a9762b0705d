// Register records for the benchmark, made the way the form makes them: a
// blank record (every byte 32, chain_link and length bytes included), the
// date, time and prompt assigned as whole strings, and the other fields typed
// over their characters, so that ENTRY and TITLE keep the length byte 32 and
// the TITLE key is the first 32 characters of the title.
//
// Record `serial` (1, 2, ...) is a pure function of the seed and the serial,
// so any record can be made again at any time without keeping the data set
// in memory. Its serial is also written into the last free text line, so a
// record read back can be told apart from every other one.
#pragma once

#include <cstdint>

#include "register/record_layout.h"

namespace regform::bench {

// Characters of a record's key fields as the indexes see them.
constexpr int EntryKeyLength = 2;
constexpr int TitleKeyLength = 32;

class RecordMaker {
 public:
  explicit RecordMaker(uint64_t seed) : seed_(seed) {}
  void Make(int64_t serial, RegisterRecord& record) const;

 private:
  uint64_t seed_;
};

// The serial written into a record by RecordMaker, or -1 when the record
// carries none.
int64_t SerialOf(const RegisterRecord& record);

// The record's ENTRY and TITLE fields (length byte first), as handed to
// InsertKey.
uint8_t* EntryField(RegisterRecord& record);
uint8_t* TitleField(RegisterRecord& record);
const uint8_t* EntryChars(const RegisterRecord& record);  // EntryKeyLength characters
const uint8_t* TitleChars(const RegisterRecord& record);  // TitleKeyLength characters

// A small, fast random number generator (splitmix64).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  // Uniform in 0 .. bound - 1 (bound > 0).
  uint64_t Below(uint64_t bound) { return Next() % bound; }

 private:
  uint64_t state_;
};

}  // namespace regform::bench
