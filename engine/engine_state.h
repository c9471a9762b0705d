// The keyed file engine's state, all in one place: the success flag, the
// pending error code, the page cache and the work buffer, and what the
// engine runs on: a file system, a heap, and the handler its fatal errors
// go to. StartEngine sets it up; a test starts a fresh engine by calling it
// again.
//
// Failure reaches callers in two ways only: an expected outcome (a file that
// does not exist, a key not found, a step off the end) leaves last_op_ok
// false; every other failure of a file operation stores a code in error_code
// and ends the run through ReportEngineError (error_report.h), which hands
// it to the fatal-error handler. The engine itself knows no screen,
// keyboard or clock: what a fatal error looks like is the handler's affair.
#pragma once

#include <cstdint>

#include "platform/files.h"
#include "platform/heap.h"

namespace regform {

using RecordNumber = int32_t;

constexpr int PageBufferCount = 19;
constexpr int EngineWorkBufferSize = 3182;
constexpr int MaxFileNameLength = 66;
constexpr int MaxRecordLength = 1844;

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

// True when a non-zero code is the system's error number rather than one of
// the engine's own codes above.
inline bool IsSystemErrorCode(uint16_t code) {
  return code != 0 && code != engine_error::ShortRead && code != engine_error::ShortWrite &&
         (code < engine_error::RecordTooLong || code > engine_error::DamagedFile);
}

// Where the engine's fatal errors go. OnFatalError receives the engine's
// error code, the name of the file (length-prefixed, at most
// MaxFileNameLength characters; empty for an error of the engine's start-up)
// and the slot that was being read or written (0 for the header slot and for
// the checks of a whole file). It must not return: it ends the program, or
// in a test unwinds to the test. Should it return, the engine aborts.
class FatalErrorHandler {
 public:
  virtual ~FatalErrorHandler() = default;
  virtual void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) = 0;
};

struct PageBuffer;
struct KeyIndex;

struct EngineState {
  bool last_op_ok = true;
  uint16_t error_code = 0;
  // The system's error number behind a short read or write (error 100 or
  // 101), such as ENOSPC for a write on a full disk; 0 when the system gave
  // none, as at the end of a file. Set with the code, for the fatal-error
  // handler to describe.
  int transfer_error = 0;
  PageBuffer* page_buffers = nullptr;    // PageBufferCount buffers, numbered 1.. in the order
  uint16_t* buffer_use_order = nullptr;  // least recently used first; values 1..19
  // Which page each buffer holds, kept beside the buffers: the page numbers
  // in one row (a spare place at the end makes it whole vectors of four), so
  // that a lookup compares them all at once, and the index each belongs to
  // (none while the buffer is free). Entry b - 1 is buffer b's.
  alignas(16) int32_t buffer_pages[PageBufferCount + 1] = {};
  KeyIndex* buffer_owners[PageBufferCount] = {};
  uint8_t* work_buffer = nullptr;  // EngineWorkBufferSize bytes

  // What the engine runs on, fixed at start-up.
  FileSystem* files = nullptr;
  Heap* heap = nullptr;  // used once, at start-up
  FatalErrorHandler* fatal_error = nullptr;
};

// The one state object. Its initial value is a constant, so it is ready
// before any code runs; inline, so that the engine's many uses of it cost no
// call.
constinit inline EngineState engine_state;
inline EngineState& Engine() {
  return engine_state;
}

// Engine start-up: last_op_ok true, error_code 0, then InitPageCache, which
// reports error 1005 to fatal_error when memory is short.
void StartEngine(FileSystem& files, Heap& heap, FatalErrorHandler& fatal_error);

inline bool LastOpOk() {
  return Engine().last_op_ok;
}
inline uint16_t EngineErrorCode() {
  return Engine().error_code;
}
inline int EngineTransferError() {
  return Engine().transfer_error;
}

// A read or write that moved less than the whole slot: short_code (100 or
// 101) with the system's error number that came with it, 0 when none did.
inline void FailTransfer(uint16_t short_code, int system_error) {
  Engine().error_code = short_code;
  Engine().transfer_error = system_error;
}

}  // namespace regform
