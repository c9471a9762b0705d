/*
 * Runs the form on a fake platform whose file calls pass through a fault-injecting layer over the
 * fake's own files. Tests queue keys with GoTo, Fill and PressExtended, then Cycle runs one edit
 * cycle and returns the trimmed message line. Plant, Files, Repair and LiveRecords work on the
 * fake's files directly, so injected faults never reach them.
 */
#include "tests/robust/form_driver.h"

#include <algorithm>

#include "form/form_definition.h"
#include "form/main_loop.h"
#include "tools/database_check.h"

namespace regform {

FormDriver::FormDriver()
    : fake_(std::make_unique<FakePlatform>()),
      faults_(fake_->files),
      platform_(fake_->Get()),
      app_(std::make_unique<FormApp>()) {
  // Swapping in faults_ routes every form file call through the injector, which wraps
  // fake_->files.
  platform_.files = &faults_;
}

FormDriver::~FormDriver() = default;

void FormDriver::Plant(const FileSet& files) {
  for (const auto& [name, bytes] : files) fake_->files.Contents(name) = bytes;
}

FileSet FormDriver::Files() const {
  FileSet files;
  for (const std::string& name : fake_->files.Names()) {
    // Leaving out the error log keeps one run's fatal report from being planted into later runs.
    if (name != "VACCESS.ERR") files[name] = fake_->files.Contents(name);
  }
  return files;
}

void FormDriver::Start() {
  StartUp(*app_, platform_);
}

void FormDriver::Shutdown() {
  regform::Shutdown(*app_);
}

void FormDriver::GoTo(int field_number) {
  PressExtended(key::Home);
  // One Tab per field number past field::Entry.
  for (int f = field::Entry; f < field_number; ++f) fake_->keyboard.Push(key::Tab);
}

void FormDriver::Fill(int field_number, const std::string& text) {
  GoTo(field_number);
  std::string padded = text;
  // Padding to the field length overwrites the whole field; longer text is cut.
  padded.resize(FormField(field_number).length, ' ');
  fake_->keyboard.PushText(padded);
}

std::string FormDriver::Cycle() {
  RunCycle(*app_);
  return Message();
}

std::string FormDriver::Message() const {
  std::string text = app_->message_line.Str();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

RepairOutcome FormDriver::Repair() {
  // fake_->Get() keeps the original file system, bypassing faults_.
  return RepairDatabase(fake_->Get(), repair_fatal_error_);
}

std::vector<RecordKeys> LiveRecords(FakeFileSystem& files) {
  const DatabaseScan scan = ScanDatabase(files);
  std::vector<RecordKeys> records;
  // Slot 0 is the header, so records start at 1.
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    if (!scan.deleted[slot]) records.emplace_back(scan.entry_keys[slot], scan.title_keys[slot]);
  }
  // Sorting lets tests compare record sets with plain vector equality.
  std::sort(records.begin(), records.end());
  return records;
}

}  // namespace regform
