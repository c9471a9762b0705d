// The engine's one state object and its start-up.
#include "engine/engine_state.h"

#include "engine/internal/page_cache.h"

namespace regform {

void StartEngine(FileSystem& files, Heap& heap, FatalErrorHandler& fatal_error) {
  EngineState& engine = Engine();
  engine = EngineState{};  // the flag true and the code 0, as EngineState starts
  engine.files = &files;
  engine.heap = &heap;
  engine.fatal_error = &fatal_error;
  InitPageCache();
}

}  // namespace regform
