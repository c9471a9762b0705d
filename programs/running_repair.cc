// The repair a running form has made (running_repair.h).
#include "programs/running_repair.h"

#include "check/database_repair.h"
#include "engine/engine_state.h"

namespace regform {

DatabaseRecovery::Result RunningRepair::CheckAndRepair() {
  const EngineState form_engine = Engine();
  const RepairOutcome outcome = RepairWithOwnMemory(platform_, fatal_error_);
  Engine() = form_engine;
  if (outcome.problems_before.empty()) return Result::Sound;
  return outcome.Sound() ? Result::Repaired : Result::Faulty;
}

}  // namespace regform
