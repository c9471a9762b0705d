// The record commands, driven through whole edit cycles on the fake
// platform: Get, Next, Prev, Find, Add, Update and Delete with their
// messages, the index chosen by the cursor's field, and the keys that run no
// command.

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "form/form_definition.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

constexpr int Entry = field::Entry, Title = field::Title, Name = 17, LineThree = 5;

struct StepCase {
  Key key;
  int field;
  const char* message;
  const char* entry;  // ENTRY shown afterwards
};

// Three records whose ENTRY order (01, 02, 03) differs from their TITLE
// order (ALPHA = 2, BRAVO = 3, CHARLIE = 1).
class CommandsTest : public RunningForm {
 protected:
  void AddThree() {
    AddRecord("01", "CHARLIE", "N1");
    AddRecord("02", "ALPHA", "N2");
    AddRecord("03", "BRAVO", "N3");
  }
  // Runs each step in turn: its message, and the record it leaves shown.
  void ExpectSteps(std::initializer_list<StepCase> steps) {
    for (const StepCase& step : steps) {
      SCOPED_TRACE(step.message);
      EXPECT_EQ(Run(step.key, step.field), step.message);
      EXPECT_EQ(Shown(Entry), step.entry);
    }
  }
};

TEST_F(CommandsTest, StartUpShowsTheRecordWithEntry01) {
  AddRecord("02", "ALPHA", "N2");
  AddRecord("01", "CHARLIE", "N1");
  Restart();
  EXPECT_EQ(Shown(Entry), "01");
  EXPECT_EQ(Shown(Name), "N1");
  EXPECT_EQ(app.current_record, 2);
}

TEST_F(CommandsTest, StartUpWithoutEntry01KeepsTheFormBlank) {
  AddRecord("02", "ALPHA", "N2");
  Restart();
  RegisterRecord blank;
  BlankRecord(blank);
  EXPECT_EQ(0, std::memcmp(app.record.bytes, blank.bytes, FormRecordLength));
  EXPECT_EQ(Message(), "");
}

struct LookupCase {
  const char* what;
  Key key;
  int field;
  const char* entry;  // typed into ENTRY (nullptr: left as shown)
  const char* title;  // typed into TITLE (nullptr: left as shown)
  const char* message;
  const char* name;  // NAME shown afterwards; "TYPED" when the form was kept
};

// Get and Find: each case types a key (and "TYPED" into NAME, so that a kept
// form can be told from a record read), puts the cursor on a field and
// presses the key.
const LookupCase LookupCases[] = {
    {"Get on ENTRY", keys::Enter, Entry, "02", nullptr, "Record Found", "N2"},
    {"Get on ENTRY, missing", keys::Enter, Entry, "04", nullptr, "Record Not Found", "TYPED"},
    {"Get on TITLE", keys::Enter, Title, nullptr, "BRAVO", "Record Found", "N3"},
    {"Get on TITLE, prefix only", keys::Enter, Title, nullptr, "BRAV", "Record Not Found", "TYPED"},
    {"Get elsewhere uses ENTRY", keys::Enter, LineThree, "03", "ALPHA", "Record Found", "N3"},
    {"Find on ENTRY, exact", keys::F4, Entry, "02", nullptr, "Search Record Found", "N2"},
    {"Find on ENTRY, nearest", keys::F4, Entry, "0", nullptr, "Search Record Found", "N1"},
    {"Find on ENTRY, past the last", keys::F4, Entry, "9", nullptr, "Search Record Not Found",
     "TYPED"},
    {"Find on TITLE, nearest", keys::F4, Title, nullptr, "B", "Search Record Found", "N3"},
    {"Find on TITLE, past the last", keys::F4, Title, nullptr, "D", "Search Record Not Found",
     "TYPED"},
    {"Find elsewhere is exact on ENTRY", keys::F4, LineThree, "0", nullptr,
     "Search Record Not Found", "TYPED"},
    {"Find elsewhere, found", keys::F4, LineThree, "02", nullptr, "Search Record Found", "N2"},
};

TEST_F(CommandsTest, GetAndFindByTheCursorsField) {
  AddThree();
  for (const LookupCase& c : LookupCases) {
    SCOPED_TRACE(c.what);
    if (c.entry != nullptr) Fill(Entry, c.entry);
    if (c.title != nullptr) Fill(Title, c.title);
    Fill(Name, "TYPED");
    EXPECT_EQ(Run(c.key, c.field), c.message);
    EXPECT_EQ(Shown(Name), c.name);
    if (std::string(c.name) == "TYPED") {
      // The form stays as typed, key fields included.
      if (c.entry != nullptr) {
        EXPECT_EQ(Shown(Entry), c.entry);
      }
      if (c.title != nullptr) {
        EXPECT_EQ(Shown(Title), c.title);
      }
    }
  }
}

// Steps from the positions that start-up leaves: ENTRY on "01", TITLE none.
TEST_F(CommandsTest, NextAndPrevStepThroughTheEntryIndexAndWrapAtTheEnds) {
  AddThree();
  Restart();
  ExpectSteps({
      {keys::F2, LineThree, "Next Record Found", "02"},
      {keys::PgDn, Entry, "Next Record Found", "03"},
      {keys::F2, LineThree, "The End of the Database Has Been Reached", "03"},
      {keys::F2, LineThree, "Next Record Found", "01"},
      {keys::F3, Entry, "The Begining of the Database Has Been reached", "01"},
      {keys::F3, Entry, "Prev Record Found", "03"},
      {keys::PgUp, LineThree, "Prev Record Found", "02"},
  });
}

TEST_F(CommandsTest, NextOnTitleRightAfterStartUpGivesTheFirstTitle) {
  AddThree();
  Restart();
  ExpectSteps({
      {keys::F2, Title, "Next Record Found", "02"},  // ALPHA
      {keys::F2, Title, "Next Record Found", "03"},  // BRAVO
      {keys::F2, Title, "Next Record Found", "01"},  // CHARLIE
      {keys::F2, Title, "The End of the Database Has Been Reached", "01"},
      {keys::F3, Title, "Prev Record Found", "01"},  // from no position: the last
      {keys::F3, Title, "Prev Record Found", "03"},
  });
}

TEST_F(CommandsTest, NextIgnoresWhatIsTypedInTheKeyField) {
  AddThree();
  Restart();
  Fill(Entry, "03");
  Fill(Name, "TYPED");
  EXPECT_EQ(Run(keys::F2, Entry), "Next Record Found");
  EXPECT_EQ(Shown(Entry), "02");
  EXPECT_EQ(Shown(Name), "N2");
}

TEST_F(CommandsTest, EndOfDatabaseKeepsTheTypedForm) {
  AddThree();
  Restart();
  Fill(Name, "TYPED");
  EXPECT_EQ(Run(keys::F3, Entry), "The Begining of the Database Has Been reached");
  EXPECT_EQ(Shown(Name), "TYPED");
  EXPECT_EQ(Shown(Entry), "01");
}

TEST_F(CommandsTest, AddTwiceStoresTwoRecordsAndGetFindsTheLowerNumber) {
  AddThree();
  AddRecord("07", "SAME", "FIRST");
  RecordNumber first = app.current_record;
  Fill(Name, "SECOND");
  EXPECT_EQ(Run(keys::F6, Entry), "Record Has Been Added");
  RecordNumber second = app.current_record;
  EXPECT_EQ(second, first + 1);

  for (int field_number : {Entry, Title}) {
    SCOPED_TRACE(field_number);
    Fill(Name, "TYPED");
    EXPECT_EQ(Run(keys::Enter, field_number), "Record Found");
    EXPECT_EQ(Shown(Name), "FIRST");
    EXPECT_EQ(app.current_record, first);
    EXPECT_EQ(Run(keys::F2, field_number), "Next Record Found");
    EXPECT_EQ(Shown(Name), "SECOND");
  }
  ExpectIndexesHold({1, 2, 3, first, second});
}

TEST_F(CommandsTest, AddedRecordIsStoredAsTheFormShowedIt) {
  AddRecord("05", "ECHO", "N5");
  RegisterRecord stored = StoredRecord(app.current_record);
  EXPECT_EQ(FieldString(stored, Entry).substr(0, 2), "05");
  EXPECT_EQ(FieldLengthByte(stored, Entry), 32);  // stored before the key was cut
  EXPECT_EQ(FieldChars(stored, Name).substr(0, 2), "N5");
  EXPECT_EQ(FieldString(stored, field::PromptLine), PromptText);
  EXPECT_EQ(FieldString(stored, field::Date), "1994/11/3");
  ExpectIndexesHold({1});
}

TEST_F(CommandsTest, AfterAnAddNextStartsFromTheFirstKeyAgain) {
  AddThree();
  EXPECT_EQ(Get(Entry, "02"), "Record Found");
  AddRecord("00", "ZULU", "N0");
  EXPECT_EQ(Run(keys::F2, Entry), "Next Record Found");
  EXPECT_EQ(Shown(Entry), "00");
  EXPECT_EQ(Run(keys::F3, Title), "Prev Record Found");
  EXPECT_EQ(Shown(Title), "ZULU");
}

// F7 with the cursor on TITLE finds the record by its title and can change
// its ENTRY.
TEST_F(CommandsTest, UpdateChangesEntryFoundByTitle) {
  AddThree();
  ASSERT_EQ(Get(Entry, "02"), "Record Found");
  Fill(Entry, "05");
  Fill(Name, "CHANGED");
  EXPECT_EQ(Run(keys::F7, Title), "Record Has Been Updated");
  EXPECT_EQ(app.current_record, 2);

  RegisterRecord stored = StoredRecord(2);
  EXPECT_EQ(FieldChars(stored, Entry), "05");
  EXPECT_EQ(FieldChars(stored, Name).substr(0, 7), "CHANGED");
  ExpectIndexesHold({1, 2, 3});
  EXPECT_EQ(Get(Entry, "02"), "Record Not Found");
  EXPECT_EQ(Get(Entry, "05"), "Record Found");
  EXPECT_EQ(Shown(Name), "CHANGED");
}

// F7 with the cursor anywhere but TITLE finds the record by its ENTRY and
// can change its TITLE.
TEST_F(CommandsTest, UpdateChangesTitleFoundByEntry) {
  AddThree();
  ASSERT_EQ(Get(Entry, "03"), "Record Found");
  Fill(Title, "DELTA");
  EXPECT_EQ(Run(keys::F7, LineThree), "Record Has Been Updated");
  ExpectIndexesHold({1, 2, 3});
  EXPECT_EQ(Get(Title, "BRAVO"), "Record Not Found");
  EXPECT_EQ(Get(Title, "DELTA"), "Record Found");
  EXPECT_EQ(Shown(Entry), "03");
}

// A record added from a blank form is stored with 32 in ENTRY's length byte;
// the form shows it as two characters, so F7 takes the ENTRY key out and
// puts it in again (the engine cuts the buffer's length byte to 2 on the
// way) even when the ENTRY was not changed. The index still holds it once.
TEST_F(CommandsTest, UpdateReinsertsAnEntryStoredWithLength32) {
  AddThree();
  ASSERT_EQ(FieldLengthByte(StoredRecord(1), Entry), 32);
  ASSERT_EQ(Get(Entry, "01"), "Record Found");
  ASSERT_EQ(FieldLengthByte(app.record, Entry), 32);
  Fill(Name, "AGAIN");
  EXPECT_EQ(Run(keys::F7, Entry), "Record Has Been Updated");
  EXPECT_EQ(FieldLengthByte(app.record, Entry), 2);
  EXPECT_EQ(FieldLengthByte(StoredRecord(1), Entry), 32);
  ExpectIndexesHold({1, 2, 3});
  EXPECT_EQ(Get(Entry, "01"), "Record Found");
  EXPECT_EQ(Shown(Name), "AGAIN");
}

// The form shows record 1 but its ENTRY is typed over with "02", so F7 on
// ENTRY overwrites record 2 with the form. The keys taken out are record 2's
// own, so both indexes still hold exactly the stored keys.
TEST_F(CommandsTest, UpdateOfAnotherRecordThanShownKeepsIndexesTrue) {
  AddThree();
  ASSERT_EQ(Get(Entry, "01"), "Record Found");  // CHARLIE
  Fill(Entry, "02");
  EXPECT_EQ(Run(keys::F7, Entry), "Record Has Been Updated");
  EXPECT_EQ(app.current_record, 2);
  EXPECT_EQ(FieldChars(StoredRecord(2), Title).substr(0, 7), "CHARLIE");
  ExpectIndexesHold({1, 2, 3});
  EXPECT_EQ(Get(Title, "ALPHA"), "Record Not Found");
}

TEST_F(CommandsTest, UpdateOfAMissingKeyChangesNothing) {
  AddThree();
  std::vector<uint8_t> data_before = fake.files.Contents("REGISTER.DAT");
  Fill(Entry, "09");
  EXPECT_EQ(Run(keys::F7, Entry), "Update Record Not Found");
  EXPECT_EQ(fake.files.Contents("REGISTER.DAT"), data_before);
  ExpectIndexesHold({1, 2, 3});
  EXPECT_EQ(Shown(Entry), "09");
}

TEST_F(CommandsTest, DeleteRemovesRecordAndKeysAndLeavesABlankForm) {
  AddThree();
  ASSERT_EQ(Get(Entry, "02"), "Record Found");
  EXPECT_EQ(Run(keys::F8, Entry), "Record Has Been Deleted");
  RegisterRecord blank;
  BlankRecord(blank);
  EXPECT_EQ(0, std::memcmp(app.record.bytes, blank.bytes, FormRecordLength));
  EXPECT_EQ(app.database.data().first_free, 2);
  ExpectIndexesHold({1, 3});

  EXPECT_EQ(Get(Entry, "02"), "Record Not Found");
  // The next add takes the deleted slot.
  AddRecord("04", "DELTA", "N4");
  EXPECT_EQ(app.current_record, 2);
  ExpectIndexesHold({1, 2, 3});
}

// Delete found by ENTRY while another TITLE is typed on the form: the keys
// removed are those of the stored record, so no key is left pointing at the
// deleted slot.
TEST_F(CommandsTest, DeleteRemovesTheStoredKeysNotTheTypedOnes) {
  AddThree();
  Fill(Entry, "03");
  Fill(Title, "SOMETHING ELSE");
  EXPECT_EQ(Run(keys::F8, Entry), "Record Has Been Deleted");
  ExpectIndexesHold({1, 2});
}

TEST_F(CommandsTest, DeleteOfAMissingKeyKeepsTheForm) {
  AddThree();
  Fill(Entry, "08");
  Fill(Name, "TYPED");
  EXPECT_EQ(Run(keys::F8, Entry), "Delete Record Not Found");
  EXPECT_EQ(Shown(Name), "TYPED");
  ExpectIndexesHold({1, 2, 3});
}

// Equal keys: F7 and F8 act on the record the form shows when the key looked
// up is that record's key in the chosen index, not on the first record with
// that key (which the user may never have seen).
struct EqualKeysCase {
  const char* what;
  int index_field;  // ENTRY or TITLE: the key that several records share
  int cursor;       // the field of the cursor at F2, F7 and F8
  int copies;       // records with the shared key
  int shown;        // which of them the form shows (1 = the first)
};
const EqualKeysCase EqualKeysCases[] = {
    {"two ENTRYs, the second", Entry, Entry, 2, 2},
    {"three ENTRYs, the second", Entry, Entry, 3, 2},
    {"three ENTRYs, the third", Entry, Entry, 3, 3},
    {"three ENTRYs, the third, cursor elsewhere", Entry, LineThree, 3, 3},
    {"two TITLEs, the second", Title, Title, 2, 2},
    {"three TITLEs, the third", Title, Title, 3, 3},
    {"three ENTRYs, the first", Entry, Entry, 3, 1},
};

class EqualKeysTest : public RunningForm, public ::testing::WithParamInterface<EqualKeysCase> {
 protected:
  // Record 1 has keys of its own; records 2 .. copies + 1 share the key,
  // with names S1, S2, ... in record order.
  void AddCopies(const EqualKeysCase& c) {
    AddRecord("01", "OTHER", "N0");
    for (int copy = 1; copy <= c.copies; ++copy) {
      const std::string n = std::to_string(copy);
      AddRecord(c.index_field == Entry ? "02" : "1" + n, c.index_field == Title ? "SAME" : "T" + n,
                "S" + n);
    }
  }
  // Gets the first copy by its key, then steps on to the one to show.
  void ShowCopy(const EqualKeysCase& c) {
    ASSERT_EQ(Get(c.index_field, c.index_field == Entry ? "02" : "SAME"), "Record Found");
    for (int copy = 2; copy <= c.shown; ++copy) {
      ASSERT_EQ(Run(keys::F2, c.cursor), "Next Record Found");
    }
    ASSERT_EQ(Shown(Name), "S" + std::to_string(c.shown));
  }
  void ExpectNames(const std::vector<std::pair<RecordNumber, std::string>>& names) {
    for (const auto& [number, name] : names) {
      EXPECT_EQ(FieldChars(StoredRecord(number), Name).substr(0, name.size()), name) << number;
    }
  }
};

TEST_P(EqualKeysTest, UpdateAndDeleteActOnTheRecordShown) {
  const EqualKeysCase& c = GetParam();
  AddCopies(c);
  ShowCopy(c);
  const RecordNumber shown = 1 + c.shown;
  // The form is changed before F7: NAME and the other key field.
  const int other_field = c.index_field == Entry ? Title : Entry;
  Fill(other_field, c.index_field == Entry ? "CHANGED" : "99");
  Fill(Name, "CHANGED");
  EXPECT_EQ(Run(keys::F7, c.cursor), "Record Has Been Updated");
  EXPECT_EQ(app.current_record, shown);
  std::vector<std::pair<RecordNumber, std::string>> names = {{1, "N0"}};
  std::vector<RecordNumber> live = {1};
  for (int copy = 1; copy <= c.copies; ++copy) {
    names.emplace_back(1 + copy, copy == c.shown ? "CHANGED" : "S" + std::to_string(copy));
    live.push_back(1 + copy);
  }
  ExpectNames(names);
  EXPECT_EQ(FieldChars(StoredRecord(shown), other_field).substr(0, 2),
            c.index_field == Entry ? "CH" : "99");
  ExpectIndexesHold(live);

  // The form still shows the record just updated: F8 deletes that one.
  EXPECT_EQ(Run(keys::F8, c.cursor), "Record Has Been Deleted");
  EXPECT_EQ(app.database.data().first_free, shown);
  live.erase(std::find(live.begin(), live.end(), shown));
  names.erase(names.begin() + c.shown);
  ExpectNames(names);
  ExpectIndexesHold(live);
}

INSTANTIATE_TEST_SUITE_P(Commands, EqualKeysTest, ::testing::ValuesIn(EqualKeysCases),
                         [](const auto& info) { return std::to_string(info.index); });

// F6 twice stores two equal records and the form shows the second: F7 then
// changes the second, and Get still finds the first.
TEST_F(CommandsTest, UpdateRightAfterAddingAnEqualRecordChangesTheOneAdded) {
  AddRecord("07", "SAME", "FIRST");
  Fill(Name, "SECOND");
  ASSERT_EQ(Run(keys::F6, Entry), "Record Has Been Added");
  Fill(Name, "SECOND CHANGED");
  EXPECT_EQ(Run(keys::F7, Entry), "Record Has Been Updated");
  EXPECT_EQ(FieldChars(StoredRecord(1), Name).substr(0, 5), "FIRST");
  EXPECT_EQ(FieldChars(StoredRecord(2), Name).substr(0, 14), "SECOND CHANGED");
  EXPECT_EQ(Get(Entry, "07"), "Record Found");
  EXPECT_EQ(Shown(Name), "FIRST");
  ExpectIndexesHold({1, 2});
}

// After a delete the form shows no stored record: a key typed on the blank
// form finds the first record with it, as always.
TEST_F(CommandsTest, AfterADeleteEqualKeysGoToTheFirstAgain) {
  AddRecord("07", "SAME", "FIRST");
  AddRecord("07", "SAME", "SECOND");
  AddRecord("07", "SAME", "THIRD");
  ASSERT_EQ(Run(keys::F8, Entry), "Record Has Been Deleted");  // the third, shown
  Fill(Entry, "07");
  Fill(Name, "TYPED");
  EXPECT_EQ(Run(keys::F7, Entry), "Record Has Been Updated");
  EXPECT_EQ(app.current_record, 1);
  EXPECT_EQ(FieldChars(StoredRecord(2), Name).substr(0, 6), "SECOND");
  ExpectIndexesHold({1, 2});
}

// Each of the three files is committed once, data file first, after every
// add, update and delete, found or not.
TEST_F(CommandsTest, EveryChangeIsFlushed) {
  const std::vector<std::string> every_file = {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"};
  const struct {
    const char* what;
    Key key;
    const char* entry;
    const char* message;
  } changes[] = {
      {"add", keys::F6, "05", "Record Has Been Added"},
      {"update", keys::F7, "05", "Record Has Been Updated"},
      {"update, not found", keys::F7, "09", "Update Record Not Found"},
      {"delete", keys::F8, "05", "Record Has Been Deleted"},
      {"delete, not found", keys::F8, "05", "Delete Record Not Found"},
  };
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    fake.files.commit_log.clear();
    Fill(Entry, change.entry);
    EXPECT_EQ(Run(change.key, Entry), change.message);
    EXPECT_EQ(fake.files.commit_log, every_file);
  }
}

// Esc, F1, F9 and Ctrl-D end the edit but run no command: the message stays
// blank and no file is touched.
TEST_F(CommandsTest, KeysOutsideTheCommandTableRunNothing) {
  AddThree();
  const Key no_commands[] = {keys::F1, keys::F9, keys::CtrlD, keys::Esc};
  for (Key key : no_commands) {
    SCOPED_TRACE(key.code);
    std::map<std::string, std::vector<uint8_t>> before;
    for (const char* name : {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}) {
      before[name] = fake.files.Contents(name);
    }
    int commits = fake.files.commits;
    Fill(Entry, "02");
    Run(key, Entry);
    EXPECT_EQ(app.message_line.Str(), std::string(MessageCapacity, ' '));
    for (const auto& [name, contents] : before) {
      EXPECT_EQ(fake.files.Contents(name), contents) << name;
    }
    EXPECT_EQ(fake.files.commits, commits);
    EXPECT_EQ(Shown(Name), "N3");  // the form as it was, not record 02
  }
}

}  // namespace
}  // namespace regform
