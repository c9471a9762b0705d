// The scan job's checks, reported.
#include "bench/scan_check.h"

namespace regform::bench {

void ScanCheck::Finish(SideResult& result, int64_t records) const {
  const int64_t n = records;
  if (!ordered_) Fail(result, "scan: records out of TITLE order");
  if (!matching_) Fail(result, "scan: a record read does not match its title");
  // E.g. for 4 records the numbers must count 4 and sum 4·5/2 = 10; the digest is set even when a
  // check fails.
  if (count_ != n || sum_ != n * (n + 1) / 2) {
    Fail(result, "scan: %lld records (sum %lld), expected %lld", static_cast<long long>(count_),
         static_cast<long long>(sum_), static_cast<long long>(n));
  }
  result.scan_digest = digest_.Value();
}

}  // namespace regform::bench
