// A form running on the fake platform as the program runs it: started up
// (engine, printer, the three database files, the form, the record with
// ENTRY "01"), then driven one edit cycle at a time through the keyboard, so
// that records are filled, found and changed by the real commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/key_codes.h"
#include "tests/form/form_fixture.h"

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

class RunningForm : public FormFixture {
 protected:
  // Starts the program at once unless start_now is false (the test then
  // prepares the platform and calls Start).
  explicit RunningForm(bool start_now = true);
  void Start();
  void TearDown() override;

  void Queue(Key key);
  // Home, then Tab on to the field (3..33).
  void GoTo(int field_number);
  // Types the text over the field, padded with blanks to its whole length.
  void Fill(int field_number, const std::string& text);
  // Puts the cursor on the field, presses the key and runs one cycle (with
  // whatever was queued before). Returns the message, trailing blanks cut.
  std::string Run(Key key, int field_number);
  // Get: the key typed into its field (ENTRY or TITLE), then Enter there.
  std::string Get(int key_field, const std::string& key);
  // One cycle with the keys queued so far.
  std::string Cycle();
  // message_line without its trailing blanks.
  std::string Message() const;

  // Adds a record through the form: ENTRY, TITLE and NAME typed, F6.
  void AddRecord(const std::string& entry, const std::string& title, const std::string& name);

  // Shutdown, then start-up again on the same files.
  void Restart();

  // A field's characters in the record buffer, trailing blanks cut.
  std::string Shown(int field_number) const;
  // Slot n of REGISTER.DAT as stored.
  RegisterRecord StoredRecord(RecordNumber n);

  // All keys of an index, stepped from its first key. Clears its position.
  IndexEntries IndexKeys(KeyIndex& index);
  // The keys an index on the field should hold for these records, as the
  // records are stored (the field as a length-prefixed string, cut to the
  // key length), in key order.
  IndexEntries KeysOfRecords(int field_number, const std::vector<RecordNumber>& records);
  // Both indexes hold exactly the keys of these records.
  void ExpectIndexesHold(const std::vector<RecordNumber>& records);
};

}  // namespace regform
