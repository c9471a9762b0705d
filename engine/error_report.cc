// The engine's fatal error: the name cut to 66 characters, then the handler.
#include "engine/error_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace regform {
namespace {

// The system's text for an error number, in English like every other
// message of the program, whatever language the user's locale asks for.
const char* SystemErrorText(int error) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
  if (const char* text = strerrordesc_np(error)) return text;
#endif
  return std::strerror(error);
}

}  // namespace

void ReportEngineError(const uint8_t* name, RecordNumber n) {
  uint8_t kept_name[MaxFileNameLength + 1];
  kept_name[0] = name[0] < MaxFileNameLength ? name[0] : MaxFileNameLength;
  std::memcpy(kept_name + 1, name + 1, kept_name[0]);
  Engine().fatal_error->OnFatalError(Engine().error_code, kept_name, n);
  std::abort();  // the handler does not return
}

void DescribeEngineError(uint16_t code, int transfer_error, const uint8_t* name, RecordNumber n,
                         char* text, size_t size) {
  int length = std::snprintf(text, size, "error %u", static_cast<unsigned>(code));
  if (name[0] > 0 && length >= 0 && static_cast<size_t>(length) < size) {
    length += std::snprintf(text + length, size - length, " in %.*s, record %ld", int(name[0]),
                            reinterpret_cast<const char*>(name + 1), static_cast<long>(n));
  }
  const bool short_transfer = code == engine_error::ShortRead || code == engine_error::ShortWrite;
  const int cause = IsSystemErrorCode(code) ? code : short_transfer ? transfer_error : 0;
  if (cause != 0 && length >= 0 && static_cast<size_t>(length) < size) {
    std::snprintf(text + length, size - length, ": %s", SystemErrorText(cause));
  }
}

}  // namespace regform
