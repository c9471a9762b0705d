// The engine's fatal error: its one entry, which hands the error to the
// fatal-error handler given at start-up (engine_state.h), and a one-line
// description of it for handlers that print it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_state.h"

namespace regform {

// Never returns. name is length-prefixed; at most 66 characters of it reach
// the handler, with n and the engine's error code.
[[noreturn]] void ReportEngineError(const uint8_t* name, RecordNumber n);

// "error CODE in NAME, record N", without the file part when name is empty,
// followed by ": " and the system's own text (in English) when the code is
// the system's error number, or when it is a short read or write (100, 101)
// and transfer_error (EngineTransferError) is the system's error that came
// with it. Cut to fit text (size bytes, the terminating NUL included).
void DescribeEngineError(uint16_t code, int transfer_error, const uint8_t* name, RecordNumber n,
                         char* text, size_t size);

}  // namespace regform
