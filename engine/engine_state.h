// The keyed file engine's state, all in one place: the success flag, the
// pending error code, the page cache and the work buffer, and the platform
// they run on. StartEngine sets it up; a test starts a fresh engine by
// calling it again with a fresh platform.
//
// Failure reaches callers in two ways only: an expected outcome (a file that
// does not exist, a key not found, a step off the end) leaves last_op_ok
// false; every other failure of a file operation stores a code in error_code
// and ends the program through ReportEngineError (error_report.h).
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace regform {

using RecordNumber = int32_t;

constexpr int MaxKeyLength = 79;
constexpr int PageCapacity = 36;
constexpr int HalfPage = 18;
constexpr int PageBufferCount = 19;
// Levels the position path of a KeyIndex holds. Three suffice for about
// 13,000 keys inserted in ascending order; sixteen for any file that fits
// 32-bit page numbers.
constexpr int MaxTreeLevels = 16;
constexpr int EngineWorkBufferSize = 3182;
constexpr int MaxFileNameLength = 66;
constexpr int MaxRecordLength = 1844;
constexpr int MinRecordLength = 14;

// Engine error codes of the engine's own (other non-zero codes are the
// system's error numbers).
namespace engine_error {
constexpr uint16_t ShortRead = 100;
constexpr uint16_t ShortWrite = 101;
constexpr uint16_t RecordTooLong = 1000;
constexpr uint16_t RecordTooShort = 1001;
constexpr uint16_t KeyTooLong = 1002;
constexpr uint16_t RecordLengthMismatch = 1003;
constexpr uint16_t PageSizeMismatch = 1004;
constexpr uint16_t OutOfMemory = 1005;
constexpr uint16_t DamagedFile = 1006;
}  // namespace engine_error

struct PageBuffer;

struct EngineState {
  bool last_op_ok = true;
  uint16_t error_code = 0;
  PageBuffer* page_buffers = nullptr;      // PageBufferCount buffers, numbered 1.. in the order
  uint16_t* buffer_use_order = nullptr;    // least recently used first; values 1..19
  uint8_t* work_buffer = nullptr;          // EngineWorkBufferSize bytes
  Platform* platform = nullptr;
};

EngineState& Engine();

// Engine start-up: last_op_ok true, error_code 0, then InitPageCache, which
// ends the program with error 1005 when memory is short.
void StartEngine(Platform& platform);

inline bool LastOpOk() { return Engine().last_op_ok; }
inline uint16_t EngineErrorCode() { return Engine().error_code; }

}  // namespace regform
