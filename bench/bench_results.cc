#include "bench/bench_results.h"

#include <cstdarg>
#include <cstdio>

namespace regform::bench {

const char* JobName(JobId job) {
  switch (job) {
    case LoadJob:
      return "load";
    case RebuildJob:
      return "rebuild";
    case LookupJob:
      return "lookup";
    case ScanJob:
      return "scan";
    case AddJob:
      return "add";
    case AddWalJob:
      return "add (SQLite WAL)";
    case JobCount:
      break;
  }
  return "?";
}

void Fail(SideResult& result, const char* format, ...) {
  if (!result.ok) return;
  result.ok = false;
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(result.failure, sizeof result.failure, format, arguments);
  va_end(arguments);
}

// FNV-1a over the bytes.
void Digest::Add(const uint8_t* bytes, int size) {
  for (int i = 0; i < size; ++i) {
    value_ ^= bytes[i];
    value_ *= 1099511628211ull;
  }
}

void Digest::Add(int64_t number) {
  uint8_t bytes[8];
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<uint8_t>(static_cast<uint64_t>(number) >> (8 * i));
  Add(bytes, 8);
}

}  // namespace regform::bench
