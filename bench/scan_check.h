// The scan job's checks, the same for both sides: the records met in TITLE
// order are every record once (count N, record numbers summing to
// N(N+1)/2), their titles ascend (equal titles by ascending record number),
// each record read carries its own serial and title, and the digest of the
// titles and numbers met is what the two sides are compared by.
#pragma once

#include <cstdint>
#include <cstring>

#include "bench/bench_results.h"
#include "bench/record_maker.h"

namespace regform::bench {

class ScanCheck {
 public:
  // One entry of the scan: its title key (TitleKeyLength characters), its
  // record number and the record read for it. Inline: it runs inside the
  // timed loop.
  void Add(const uint8_t* title, int64_t number, const RegisterRecord& record) {
    const int order = std::memcmp(previous_, title, TitleKeyLength);
    if (count_ > 0 && (order > 0 || (order == 0 && previous_number_ >= number))) ordered_ = false;
    if (SerialOf(record) != number || std::memcmp(TitleChars(record), title, TitleKeyLength) != 0) {
      matching_ = false;
    }
    digest_.Add(title, TitleKeyLength);
    digest_.Add(number);
    std::memcpy(previous_, title, TitleKeyLength);
    previous_number_ = number;
    ++count_;
    sum_ += number;
  }
  // An entry whose title or record could not be taken as such.
  void Mismatch() { matching_ = false; }

  // Sets the result's scan digest, and fails the result where a check
  // failed, for a data set of `records` records.
  void Finish(SideResult& result, int64_t records) const;

 private:
  uint8_t previous_[TitleKeyLength] = {};
  int64_t previous_number_ = 0;
  int64_t count_ = 0;
  int64_t sum_ = 0;
  bool ordered_ = true;
  bool matching_ = true;
  Digest digest_;
};

}  // namespace regform::bench
