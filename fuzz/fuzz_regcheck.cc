// Fuzz target: the database checker and its repair on arbitrary files. The
// scan must never crash or hang; the repair of a data file that has at least
// one whole slot must leave a database that a second scan finds sound, and
// must never end in the engine's fatal report.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "tools/database_check.h"
#include "tools/database_repair.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  const FuzzInput input = SplitFuzzInput(data, size);
  auto fake = std::make_unique<FakePlatform>();
  PlantFuzzFiles(input, fake->files);
  const DatabaseScan scan = ScanDatabase(fake->files);
  RepairOutcome outcome;
  try {
    outcome = RepairDatabase(fake->Get());
  } catch (const ProgramStopped&) {
    std::fprintf(stderr, "the repair ended in the engine's fatal report\n");
    std::abort();
  }
  if (scan.findings.empty() != outcome.problems_before.empty()) std::abort();
  if (outcome.repairable && !outcome.Sound()) {
    for (const std::string& line : outcome.problems_after)
      std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
  }
  if (fake->files.OpenHandles() != 0) std::abort();
  return 0;
}
