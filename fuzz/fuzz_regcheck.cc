// Fuzz target: the database checker and its repair on arbitrary files. The
// scan must never crash or hang; the repair of a data file that has at least
// one whole slot must leave a database that its own check of the result and
// a second whole scan both find sound, and must never end in a fatal engine
// error.
#include <cstdio>
#include <cstdlib>

#include "check/database_check.h"
#include "check/database_repair.h"
#include "engine/error_report.h"
#include "fuzz/fuzz_input.h"

namespace regform {
namespace {

// A fatal engine error in the repair is a finding.
class AbortOnFatalError : public FatalErrorHandler {
 public:
  void OnFatalError(uint16_t code, const uint8_t* name, RecordNumber n) override {
    char text[256];
    DescribeEngineError(code, EngineTransferError(), name, n, text, sizeof text);
    std::fprintf(stderr, "the repair ended in the engine's fatal error: %s\n", text);
    std::abort();
  }
};

}  // namespace
}  // namespace regform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  const FuzzDatabase input = PlantFuzzInput(data, size);
  FakePlatform* fake = input.fake.get();
  const DatabaseScan scan = ScanDatabase(fake->files);
  static AbortOnFatalError abort_on_fatal_error;
  const RepairOutcome outcome = RepairDatabase(fake->Get(), abort_on_fatal_error);
  if (scan.findings.empty() != outcome.problems_before.empty()) std::abort();
  if (outcome.repairable && !outcome.Sound()) {
    for (const std::string& line : outcome.problems_after)
      std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
  }
  if (outcome.Sound()) {
    const DatabaseScan after = ScanDatabase(fake->files);
    if (!after.findings.empty()) {
      for (const std::string& line : after.findings.Lines())
        std::fprintf(stderr, "after the repair: %s\n", line.c_str());
      std::abort();
    }
  }
  if (fake->files.OpenHandles() != 0) std::abort();
  return 0;
}
