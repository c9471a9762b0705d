/*
 * Drives the real form by queuing keystrokes on the fake keyboard and running whole edit cycles.
 * It then reads back the message line, the record buffer, stored records and index keys. Every
 * navigation starts from Home and tabs forward from ENTRY, so Fill, Run, Get and AddRecord can be
 * chained, and one later Cycle consumes all their queued keys. Cycle and TearDown check that the
 * queue is drained exactly, with no key left over and no key missing. The index helpers compare an
 * index's contents with the keys its stored records imply.
 */
#include "tests/form/running_form.h"

#include <algorithm>

#include "engine/key_search.h"
#include "form/database_files.h"
#include "form/form_definition.h"
#include "form/main_loop.h"

namespace regform {

namespace {

std::string TrimRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int KeyLengthOf(int field_number) {
  return IndexFileOf(field_number)->key_length;
}

}  // namespace

RunningForm::RunningForm(bool start_now) {
  if (start_now) Start();
}

void RunningForm::Start() {
  StartUp(app, fake.Get());
}

void RunningForm::TearDown() {
  EXPECT_EQ(fake.keyboard.underruns, 0) << "a test ran out of keys";
}

void RunningForm::Queue(Key key) {
  if (key.extended) {
    PressExtended(key.code);
  } else {
    Press(key.code);
  }
}

void RunningForm::GoTo(int field_number) {
  Queue(keys::Home);
  // One Tab per field from ENTRY up to the target, so a field number at or below ENTRY gets none.
  for (int f = field::Entry; f < field_number; ++f) Queue(keys::Tab);
}

void RunningForm::Fill(int field_number, const std::string& text) {
  GoTo(field_number);
  std::string padded = text;
  // Padding blanks out earlier contents; text longer than the field is cut to the field's length.
  padded.resize(FormField(field_number).length, ' ');
  Type(padded);
}

std::string RunningForm::Run(Key key, int field_number) {
  GoTo(field_number);
  Queue(key);
  return Cycle();
}

std::string RunningForm::Get(int key_field, const std::string& key) {
  Fill(key_field, key);
  return Run(keys::Enter, key_field);
}

std::string RunningForm::Cycle() {
  RunCycle(app);
  // Keys still pending mean the cycle stopped reading before the test expected.
  EXPECT_EQ(fake.keyboard.Pending(), 0u) << "the cycle left keys unread";
  return Message();
}

std::string RunningForm::Message() const {
  return TrimRight(app.message_line.Str());
}

void RunningForm::AddRecord(const std::string& entry, const std::string& title,
                            const std::string& name) {
  Fill(field::Entry, entry);
  Fill(field::Title, title);
  Fill(17, name);
  ASSERT_EQ(Run(keys::F6, field::Entry), "Record Has Been Added");
}

void RunningForm::Restart() {
  Shutdown(app);
  // Starting from a fresh FormApp keeps no in-memory state, while the fake files carry over.
  app = FormApp{};
  StartUp(app, fake.Get());
}

std::string RunningForm::Shown(int field_number) const {
  return TrimRight(FieldChars(app.record, field_number));
}

RegisterRecord RunningForm::StoredRecord(RecordNumber n) {
  RegisterRecord record;
  ReadRecord(app.register_data, n, &record);
  return record;
}

IndexEntries RunningForm::IndexKeys(KeyIndex& index) {
  IndexEntries entries;
  // Resetting the path makes StepNextKey begin at the first key, not where a previous search
  // stopped.
  index.path_depth = 0;
  for (;;) {
    RecordNumber n = 0;
    // Keys are length-prefixed: key[0] is the length, so the buffer needs one byte more than the
    // longest key.
    uint8_t key[MaxKeyLength + 1] = {};
    StepNextKey(index, n, key);
    // Stepping past the last key fails, which ends the walk.
    if (!LastOpOk()) break;
    entries.emplace_back(std::string(reinterpret_cast<char*>(key + 1), key[0]), n);
  }
  return entries;
}

IndexEntries RunningForm::KeysOfRecords(int field_number,
                                        const std::vector<RecordNumber>& records) {
  IndexEntries entries;
  for (RecordNumber n : records) {
    RegisterRecord record = StoredRecord(n);
    const uint8_t* bytes = FieldBytes(record, field_number);
    // A stored field longer than the index key is clamped, e.g. length 40 with key length 32 gives
    // 32 characters.
    int length = std::min<int>(bytes[0], KeyLengthOf(field_number));
    entries.emplace_back(std::string(reinterpret_cast<const char*>(bytes + 1), length), n);
  }
  // Sorting orders pairs by key text, and equal keys by record number.
  std::sort(entries.begin(), entries.end());
  return entries;
}

void RunningForm::ExpectIndexesHold(const std::vector<RecordNumber>& records) {
  EXPECT_EQ(IndexKeys(app.entry_index), KeysOfRecords(field::Entry, records)) << "ENTRY index";
  EXPECT_EQ(IndexKeys(app.title_index), KeysOfRecords(field::Title, records)) << "TITLE index";
}

}  // namespace regform
