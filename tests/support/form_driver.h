// The form running in the test's own process as the program runs it, on the
// fake platform behind a fault-injecting file system: started up (engine,
// printer, the database, the form, the record with ENTRY "01"), then driven
// one edit cycle at a time through the keyboard, so that records are
// filled, found and changed by the real commands. The database files can be
// planted before start-up and taken out afterwards, so that one prepared
// database serves many runs. The files are the fake's in-memory ones unless
// another file system is given (the real one, say); Plant, Files and
// LiveRecords always work on the fake's.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "check/database_repair.h"
#include "form/form_app.h"
#include "form/main_loop.h"
#include "platform/key_codes.h"
#include "platform/testing/fake_platform.h"
#include "platform/testing/fault_injecting_files.h"
#include "tests/support/recording_fatal_error.h"

namespace regform {

// A key as the keyboard delivers it: an ordinary code, or 0 and a scan code.
struct Key {
  bool extended;
  uint8_t code;
};
namespace keys {
constexpr Key Enter{false, key::Enter}, Esc{false, key::Esc}, CtrlD{false, key::CtrlD},
    Tab{false, key::Tab};
constexpr Key F1{true, key::F1}, F2{true, key::F2}, F3{true, key::F3}, F4{true, key::F4},
    F5{true, key::F5}, F6{true, key::F6}, F7{true, key::F7}, F8{true, key::F8}, F9{true, key::F9},
    F10{true, key::F10}, PgUp{true, key::PgUp}, PgDn{true, key::PgDn}, Home{true, key::Home};
}  // namespace keys

// Keys of an index in key order, each as (key text, record number).
using IndexEntries = std::vector<std::pair<std::string, RecordNumber>>;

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
  void Start(const StartOptions& options);
  void Shutdown();
  // Shutdown, then start-up again on the same files.
  void Restart();
  // The form set back to its initial state (the files are left as they are),
  // for a Start after a Shutdown or a fatal error.
  void FreshApp();

  // Queue keys: text as ordinary codes, extended keys as 0 + scan code.
  void Type(const std::string& text) { fake_->keyboard.PushText(text); }
  void Press(uint8_t code) { fake_->keyboard.Push(code); }
  void PressExtended(uint8_t scan_code) { fake_->keyboard.PushExtended(scan_code); }
  void Queue(Key key);
  // Home, then Tab on to the field (3..33).
  void GoTo(int field_number);
  // Types the text over the field, padded with blanks to its whole length.
  void Fill(int field_number, const std::string& text);

  // One cycle with the keys queued so far; every one of them is read.
  // Returns the message, trailing blanks cut.
  std::string Cycle();
  // Puts the cursor on the field, presses the key and runs one cycle (with
  // whatever was queued before).
  std::string Run(Key key, int field_number);
  // Get: the key typed into its field (ENTRY or TITLE), then Enter there.
  std::string Get(int key_field, const std::string& key);
  // message_line without its trailing blanks.
  std::string Message() const;
  // Adds a record through the form: ENTRY, TITLE and NAME typed, F6.
  void AddRecord(const std::string& entry, const std::string& title, const std::string& name);

  // A field's characters in the record buffer, trailing blanks cut.
  std::string Shown(int field_number) const;
  // Slot n of REGISTER.DAT as stored.
  RegisterRecord StoredRecord(RecordNumber n);
  // All keys of an index, stepped from its first key. Clears its position.
  IndexEntries IndexKeys(IndexId index);
  // The keys an index on the field should hold for these records, as the
  // records are stored (the field as a length-prefixed string, cut to the
  // key length), in key order.
  IndexEntries KeysOfRecords(int field_number, const std::vector<RecordNumber>& records);
  // Both indexes hold exactly the keys of these records.
  void ExpectIndexesHold(const std::vector<RecordNumber>& records);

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
