/*
 * Runs the real form in the test's process and drives it through its keyboard. A FakePlatform
 * supplies the keyboard and in-memory files, and a FaultInjectingFiles layer wraps either those
 * files or a given file system. A copy of the fake's platform is pointed at that layer, and the
 * FormApp runs on the copy. Tests queue keys with GoTo, Fill and Queue, then Cycle runs one edit
 * cycle and reads back the message line. Inspection helpers read the record buffer, stored slots
 * and both indexes, and compare the indexes with the keys the stored records imply.
 */
#include "tests/support/form_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "check/database_check.h"
#include "form/main_loop.h"
#include "tests/support/form_text.h"

namespace regform {
namespace {

// Cuts blanks only, not other white space; "AB  " gives "AB" and "  " gives "".
std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// The initialisers run in declaration order, fake_ first, so faults_ can wrap fake_->files when no
// file system is given, and platform_ starts as a copy of the fake's platform.
FormDriver::FormDriver(FileSystem* files)
    : fake_(std::make_unique<FakePlatform>()),
      faults_(files != nullptr ? *files : fake_->files),
      platform_(fake_->Get()),
      app_(std::make_unique<FormApp>()) {
  // The copied platform sends the form's file calls through the fault layer, while fake() and
  // Repair still reach the files underneath without faults.
  platform_.files = &faults_;
  app_->platform = &platform_;
}

FormDriver::~FormDriver() = default;

void FormDriver::Plant(const FileSet& files) {
  // Replaces or creates only the named files; files not in the set are left as they are.
  for (const auto& [name, bytes] : files) fake_->files.Contents(name) = bytes;
}

FileSet FormDriver::Files() const {
  FileSet files;
  for (const std::string& name : fake_->files.Names()) {
    // Skipping VACCESS.ERR lets whole file sets be compared without that file.
    if (name != "VACCESS.ERR") files[name] = fake_->files.Contents(name);
  }
  return files;
}

void FormDriver::Start() {
  StartUp(*app_, platform_);
}

void FormDriver::Start(const StartOptions& options) {
  StartUp(*app_, platform_, options);
}

void FormDriver::Shutdown() {
  regform::Shutdown(*app_);
}

// The files live in fake_, not in app_, so the new start-up sees whatever the last run left.
void FormDriver::Restart() {
  Shutdown();
  FreshApp();
  Start();
}

void FormDriver::FreshApp() {
  // Rebuilding in place keeps the FormApp at the same address, so references taken through app()
  // stay valid; the platform pointer is set again as the constructor does.
  std::destroy_at(app_.get());
  std::construct_at(app_.get());
  app_->platform = &platform_;
}

void FormDriver::Queue(Key key) {
  if (key.extended) {
    PressExtended(key.code);
  } else {
    Press(key.code);
  }
}

// Home puts the cursor on field::Entry, and each Tab moves one field on; field::Entry + 2 takes
// two Tabs, and a number at or below field::Entry takes none.
void FormDriver::GoTo(int field_number) {
  Queue(keys::Home);
  for (int f = field::Entry; f < field_number; ++f) Queue(keys::Tab);
}

void FormDriver::Fill(int field_number, const std::string& text) {
  GoTo(field_number);
  std::string padded = text;
  // resize pads with blanks or cuts to the field's length, so the typing overwrites every old
  // character of the field.
  padded.resize(RecordFieldOf(field_number).length, ' ');
  Type(padded);
}

std::string FormDriver::Cycle() {
  RunCycle(*app_);
  // A non-fatal check: the message is still returned even when keys were left unread.
  EXPECT_EQ(fake_->keyboard.Pending(), 0u) << "the cycle left keys unread";
  return Message();
}

std::string FormDriver::Run(Key key, int field_number) {
  GoTo(field_number);
  Queue(key);
  return Cycle();
}

std::string FormDriver::Get(int key_field, const std::string& key) {
  Fill(key_field, key);
  return Run(keys::Enter, key_field);
}

std::string FormDriver::Message() const {
  return TrimRight(app_->message_line.Str());
}

void FormDriver::AddRecord(const std::string& entry, const std::string& title,
                           const std::string& name) {
  Fill(field::Entry, entry);
  Fill(field::Title, title);
  Fill(17, name);
  // ASSERT_EQ leaves AddRecord at once on a different message, but the calling test goes on unless
  // it checks for the failure.
  ASSERT_EQ(Run(keys::F6, field::Entry), "Record Has Been Added");
}

std::string FormDriver::Shown(int field_number) const {
  return TrimRight(FieldChars(app_->record, field_number));
}

RegisterRecord FormDriver::StoredRecord(RecordNumber n) {
  RegisterRecord record;
  app_->database.Read(n, record);
  return record;
}

IndexEntries FormDriver::IndexKeys(IndexId index) {
  IndexEntries entries;
  app_->database.index(index).path_depth = 0;
  for (;;) {
    RecordNumber n = 0;
    // Zeroed length-prefixed buffer: key[0] is the length and the characters follow, so key + 1
    // and key[0] rebuild the text.
    uint8_t key[MaxKeyLength + 1] = {};
    // Steps until the first outcome other than Found, whether that is the end of the index or an
    // error.
    if (app_->database.Look(index, KeyLookup::Next, n, key) != LookupOutcome::Found) break;
    entries.emplace_back(std::string(reinterpret_cast<char*>(key + 1), key[0]), n);
  }
  return entries;
}

IndexEntries FormDriver::KeysOfRecords(int field_number, const std::vector<RecordNumber>& records) {
  IndexEntries entries;
  const int key_length = IndexFileOfField(field_number)->key_length;
  for (RecordNumber n : records) {
    RegisterRecord record = StoredRecord(n);
    const uint8_t* bytes = FieldBytes(record, field_number);
    // The key is the length byte's count of characters, cut to the index key length; a length byte
    // of 12 with a key length of 8 gives 8 characters.
    int length = std::min<int>(bytes[0], key_length);
    entries.emplace_back(std::string(reinterpret_cast<const char*>(bytes + 1), length), n);
  }
  // Pairs sort by text, then by record number, so the result can be compared directly with
  // IndexKeys' sequence.
  std::sort(entries.begin(), entries.end());
  return entries;
}

void FormDriver::ExpectIndexesHold(const std::vector<RecordNumber>& records) {
  EXPECT_EQ(IndexKeys(IndexId::Entry), KeysOfRecords(field::Entry, records)) << "ENTRY index";
  EXPECT_EQ(IndexKeys(IndexId::Title), KeysOfRecords(field::Title, records)) << "TITLE index";
}

RepairOutcome FormDriver::Repair() {
  // Uses the fake's own platform rather than platform_, so the injected faults do not touch the
  // repair.
  return RepairDatabase(fake_->Get(), repair_fatal_error_);
}

std::vector<RecordKeys> LiveRecords(FakeFileSystem& files) {
  const DatabaseScan scan = ScanDatabase(files);
  std::vector<RecordKeys> records;
  // A data file that cannot be used gives an empty list rather than a finding.
  if (!scan.data_usable) return records;
  const std::vector<uint8_t>& data = files.Contents(DataFileName);
  // Slot 0 holds the header, so records start at slot 1.
  for (int32_t slot = 1; slot < scan.slot_count; ++slot) {
    if (scan.deleted[slot]) continue;
    const uint8_t* record = data.data() + SlotOffset(slot, FormRecordLength);
    records.emplace_back(RecordKey(record, field::Entry, EntryIndexFile.key_length),
                         RecordKey(record, field::Title, TitleIndexFile.key_length));
  }
  std::sort(records.begin(), records.end());
  return records;
}

}  // namespace regform
