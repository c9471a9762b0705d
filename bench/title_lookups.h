// The lookup job's titles, the same for both sides: the serials looked for,
// drawn from the run's seed in one order, and the check of what a lookup
// found.
#pragma once

#include <cstdint>
#include <cstring>

#include "bench/bench_results.h"
#include "bench/record_maker.h"

namespace regform::bench {

// Serials uniform in 1 .. config.records.
class LookupSerials {
 public:
  explicit LookupSerials(const RunConfig& config)
      : random_(config.seed ^ Salt), records_(static_cast<uint64_t>(config.records)) {}
  int64_t Next() { return 1 + static_cast<int64_t>(random_.Below(records_)); }

 private:
  static constexpr uint64_t Salt = 0x6C6F6F6B7570ull;
  Random random_;
  uint64_t records_;
};

// Whether `found`, read as record `number`, is that record and carries the
// title of `wanted`, record `serial`. Titles may repeat, and a lookup finds
// the lowest record number among equal titles: it may come before `serial`,
// never after it.
inline bool FoundByTitle(const RegisterRecord& found, int64_t number, const RegisterRecord& wanted,
                         int64_t serial) {
  return number <= serial && SerialOf(found) == number &&
         std::memcmp(TitleChars(found), TitleChars(wanted), TitleKeyLength) == 0;
}

}  // namespace regform::bench
