// The engine's one state object and its start-up.
#include "engine/engine_state.h"

#include "engine/page_cache.h"

namespace regform {

EngineState& Engine() {
  static EngineState state;
  return state;
}

void StartEngine(Platform& platform) {
  EngineState& engine = Engine();
  engine = EngineState{};
  engine.platform = &platform;  // the flag true and the code 0, as EngineState starts
  InitPageCache();
}

}  // namespace regform
