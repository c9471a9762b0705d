// The form running on the fake platform behind a fault-injecting file
// system, driven one edit cycle at a time through the keyboard, for the
// robustness tests. The database files can be planted before start-up and
// taken out afterwards, so that one prepared database serves many runs.
// The files are the fake's in-memory ones unless another file system is
// given (the real one, say); Plant, Files and LiveRecords always work on the
// fake's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "form/form_app.h"
#include "platform/key_codes.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/fault_injecting_files.h"
#include "tests/support/recording_fatal_error.h"
#include "tools/database_repair.h"

namespace regform {

using FileSet = std::map<std::string, std::vector<uint8_t>>;

// A record as the indexes see it: its ENTRY key and its TITLE key.
using RecordKeys = std::pair<std::string, std::string>;

class FormDriver {
 public:
  explicit FormDriver(FileSystem* files = nullptr);
  ~FormDriver();

  void Plant(const FileSet& files);
  FileSet Files() const;  // every file but VACCESS.ERR
  void Start();
  void Shutdown();

  // Queue keys: Home and Tabs to a field, text typed over a field, keys.
  void GoTo(int field_number);
  void Fill(int field_number, const std::string& text);
  void PressExtended(uint8_t scan_code) { fake_->keyboard.PushExtended(scan_code); }
  // Runs one cycle with the keys queued; returns the message, trailing
  // blanks cut.
  std::string Cycle();
  std::string Message() const;
  // regcheck's repair on the fake files, unharmed by the injected faults; a
  // fatal engine error in it throws EngineStopped.
  RepairOutcome Repair();

  FakePlatform& fake() { return *fake_; }
  FaultInjectingFiles& faults() { return faults_; }
  // The platform on the fault-injecting file system, as the form runs on it.
  Platform& platform() { return platform_; }
  FormApp& app() { return *app_; }

 private:
  std::unique_ptr<FakePlatform> fake_;
  FaultInjectingFiles faults_;
  Platform platform_;
  std::unique_ptr<FormApp> app_;
  RecordingFatalError repair_fatal_error_;
};

// The live records of a database on the fake files, sorted, as the checker
// reads them.
std::vector<RecordKeys> LiveRecords(FakeFileSystem& files);

}  // namespace regform
