// A form that shares its database with other programs: each command takes
// its turn through the guard (shared to read, exclusive to change, the
// change marked and counted), sees what another program committed since
// its last turn, never writes back a record that another program changed
// or deleted since it was shown, waits for a holder with a note on line 25
// that Esc ends, refuses changes to a read-only database, and has the
// database repaired when a program that is gone was cut short in a change.
// The other program runs in the test's own process, on an engine of its
// own over the same files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_state.h"
#include "engine/record_file.h"
#include "programs/running_repair.h"
#include "register/register_database.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

using Events = std::vector<std::string>;

constexpr const char* Stale = "Record Changed by Another User - Get It Again";

class SharedForm : public RunningForm {
 protected:
  explicit SharedForm(bool read_only = false, CutShort left_at_start = {})
      : RunningForm(false), repair_(platform(), repair_fatal_error_) {
    platform().guard = &guard;
    if (read_only) PlantRecords();
    guard.events.clear();
    guard.left_behind = left_at_start;
    StartOptions options;
    options.read_only = read_only;
    options.recovery = &repair_;
    Start(options);
    if (!read_only) {
      AddRecord("01", "ALPHA", "ANNA");
      AddRecord("02", "BRAVO", "BERT");
      AddRecord("03", "CHARLIE", "CARL");
    }
    form_made_ = StoredRecord(1);
    start_events = guard.events;
    guard.events.clear();
  }

  // A record as another program's form makes it: one the form made, with
  // other ENTRY and TITLE.
  RegisterRecord RecordOf(const std::string& entry, const std::string& title) {
    RegisterRecord record = form_made_;
    FillField(record, field::Entry, entry);
    FillField(record, field::Title, title);
    return record;
  }

  // Another program's work on the database, on an engine of its own (the
  // form's goes on afterwards); the form learns of it at its next turn.
  template <typename Work>
  void AnotherProgram(Work work) {
    const EngineState form_engine = Engine();
    RecordingFatalError fatal_error;
    FakeHeap heap;
    StartEngine(fake.files, heap, fatal_error);
    {
      RegisterDatabase other;
      ASSERT_EQ(other.Open(OpenMode::ExistingOnly).status, OpenStatus::Opened);
      work(other);
      other.Flush();
      other.Close();
    }
    Engine() = form_engine;
    guard.changed_by_others = true;
  }

  // The other program gives record `number` a new TITLE.
  void RetitledByAnother(RecordNumber number, const std::string& title) {
    AnotherProgram([&](RegisterDatabase& other) {
      RegisterRecord stored, record;
      other.Read(number, stored);
      record = stored;
      FillField(record, field::Title, title);
      other.Rewrite(number, record, stored);
    });
  }

  void AddedByAnother(const std::string& entry, const std::string& title) {
    RegisterRecord record = RecordOf(entry, title);
    AnotherProgram([&](RegisterDatabase& other) {
      RecordNumber number = 0;
      other.Add(record, number);
    });
  }

  FakeDatabaseGuard guard;
  Events start_events;  // what the start asked of the guard

 private:
  // Three records made by a form of its own, before this one starts.
  void PlantRecords() {
    RunningForm::Start();
    AddRecord("01", "ALPHA", "ANNA");
    AddRecord("02", "BRAVO", "BERT");
    AddRecord("03", "CHARLIE", "CARL");
    Shutdown();
    FreshApp();
  }

  RecordingFatalError repair_fatal_error_;
  RunningRepair repair_;
  RegisterRecord form_made_{};
};

TEST_F(SharedForm, EachCommandTakesItsTurnAsItNeeds) {
  const struct {
    const char* what;
    Key key;
    int field;
    const char* message;
    Events events;
  } commands[] = {
      {"Get", keys::Enter, field::Entry, "Record Found", {"take shared", "give"}},
      {"Next", keys::F2, field::Entry, "Next Record Found", {"take shared", "give"}},
      {"Prev", keys::F3, field::Entry, "Prev Record Found", {"take shared", "give"}},
      {"Update",
       keys::F7,
       field::Entry,
       "Record Has Been Updated",
       {"take exclusive", "begin", "end changed", "give"}},
      {"Add",
       keys::F6,
       field::Entry,
       "Record Has Been Added",
       {"take exclusive", "begin", "end changed", "give"}},
      {"Delete",
       keys::F8,
       field::Entry,
       "Record Has Been Deleted",
       {"take exclusive", "begin", "end changed", "give"}},
      {"Update of nothing",
       keys::F7,
       field::Entry,
       "Update Record Not Found",
       {"take exclusive", "begin", "end unchanged", "give"}},
  };
  Get(field::Entry, "02");
  for (const auto& command : commands) {
    guard.events.clear();
    EXPECT_EQ(Run(command.key, command.field), command.message) << command.what;
    EXPECT_EQ(guard.events, command.events) << command.what;
    EXPECT_FALSE(guard.held) << command.what << ": the form waits for a key holding nothing";
  }
}

TEST_F(SharedForm, ACommandSeesWhatAnotherProgramCommitted) {
  Get(field::Entry, "01");
  RetitledByAnother(1, "ALPHA RENAMED");
  AddedByAnother("04", "DELTA");
  EXPECT_EQ(Get(field::Entry, "04"), "Record Found");
  EXPECT_EQ(Shown(field::Title), "DELTA");
  EXPECT_EQ(Get(field::Title, "ALPHA RENAMED"), "Record Found");
  EXPECT_EQ(Shown(field::Entry), "01");
}

// Next and Prev go on from the record shown, by its key and its slot, over
// what others added and deleted meanwhile (a slot another program reused
// holds another record now).
TEST_F(SharedForm, NextAndPrevGoOnFromTheRecordShown) {
  EXPECT_EQ(Get(field::Entry, "01"), "Record Found");
  AnotherProgram([](RegisterDatabase& other) { other.Delete(2); });
  AddedByAnother("04", "DELTA");  // in the slot 02 had
  EXPECT_EQ(Run(keys::F2, field::Entry), "Next Record Found");
  EXPECT_EQ(Shown(field::Entry), "03");
  EXPECT_EQ(Run(keys::F2, field::Entry), "Next Record Found");
  EXPECT_EQ(Shown(field::Entry), "04");
  // The record shown is deleted meanwhile: the steps go on from its place.
  AnotherProgram([](RegisterDatabase& other) { other.Delete(2); });
  EXPECT_EQ(Run(keys::F3, field::Entry), "Prev Record Found");
  EXPECT_EQ(Shown(field::Entry), "03");
  AnotherProgram([](RegisterDatabase& other) { other.Delete(3); });
  EXPECT_EQ(Run(keys::F3, field::Entry), "Prev Record Found");
  EXPECT_EQ(Shown(field::Entry), "01");
}

enum class ByAnother { Changed, Deleted, DeletedAndKeyReused };

TEST_F(SharedForm, AStaleRecordIsNeverWritten) {
  using enum ByAnother;
  const struct {
    const char* what;
    const char* entry;
    RecordNumber number;
    ByAnother by_another;
  } cases[] = {
      {"changed by another", "01", 1, Changed},
      {"deleted by another", "02", 2, Deleted},
      {"deleted, another record under its key", "03", 3, DeletedAndKeyReused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Get(field::Entry, c.entry), "Record Found");
    if (c.by_another == Changed) {
      RetitledByAnother(c.number, "RETITLED BY ANOTHER");
    } else {
      AnotherProgram([&](RegisterDatabase& other) { other.Delete(c.number); });
    }
    if (c.by_another == DeletedAndKeyReused) {
      AddedByAnother("09", "TAKES THE FREE SLOT");
      AddedByAnother(c.entry, "ANOTHER RECORD");  // in a slot of its own
    }
    const FileSet before = Files();
    Fill(field::Title, "CHANGED BY THE FORM");
    EXPECT_EQ(Run(keys::F7, field::Entry), Stale);
    EXPECT_EQ(Run(keys::F8, field::Entry), Stale);
    EXPECT_EQ(Files(), before) << "nothing changed";
    EXPECT_EQ(guard.events.back(), "give");
    if (c.by_another == Deleted) continue;
    // Got again, it is the form's to change.
    EXPECT_EQ(Get(field::Entry, c.entry), "Record Found");
    Fill(field::Title, "CHANGED BY THE FORM");
    EXPECT_EQ(Run(keys::F7, field::Entry), "Record Has Been Updated");
  }
}

TEST_F(SharedForm, AnAddIsNeverRefusedForAStaleRecord) {
  EXPECT_EQ(Get(field::Entry, "01"), "Record Found");
  RetitledByAnother(1, "ALPHA BY ANOTHER");
  EXPECT_EQ(Run(keys::F6, field::Entry), "Record Has Been Added");
  EXPECT_EQ(FieldChars(StoredRecord(4), field::Title).substr(0, 6), "ALPHA ")
      << "added as the form showed it";
}

// A command that waits says on line 25 who holds the database; Esc gives
// it up with nothing changed, and the form goes on.
TEST_F(SharedForm, AWaitIsShownAndEscGivesItUp) {
  EXPECT_EQ(Get(field::Entry, "01"), "Record Found");
  guard.events.clear();
  guard.held_by_another = 3;
  std::vector<std::string> notes;
  guard.at_notice = [&] {
    notes.push_back(ScreenLine(fake.console, 25));
    if (notes.size() == 2) Press(key::Esc);  // read at the next notice
  };
  const FileSet before = Files();
  Fill(field::Title, "CHANGED");
  EXPECT_EQ(Run(keys::F7, field::Entry), "Command Given Up - Database In Use");
  ASSERT_EQ(notes.size(), 3u);
  EXPECT_NE(notes[0].find("Waiting for process 4711 (regform) - ESC Gives Up"), std::string::npos)
      << notes[0];
  EXPECT_EQ(Files(), before);
  EXPECT_EQ(guard.events, (Events{"given up"}));
  // Once the holder is done, the command runs.
  guard.at_notice = nullptr;
  guard.held_by_another = 2;
  EXPECT_EQ(Run(keys::F7, field::Entry), "Record Has Been Updated");
}

TEST_F(SharedForm, ALockThatFailsRefusesTheCommand) {
  guard.fails = true;
  const FileSet before = Files();
  Fill(field::Entry, "09");
  Fill(field::Title, "NEVER");
  EXPECT_EQ(Run(keys::F6, field::Entry), "Database Could Not Be Locked");
  EXPECT_EQ(Files(), before);
}

// A program that is gone was cut short in a change (here: after it stored
// a record, before it entered its keys): the next command has the database
// repaired first, and says so.
TEST_F(SharedForm, AChangeCutShortIsRepairedBeforeTheNextCommand) {
  RegisterRecord record = RecordOf("04", "HALF DONE");
  AnotherProgram([&](RegisterDatabase& other) {
    RecordNumber number = 0;
    InsertRecord(other.data(), number, record.bytes);
  });
  guard.left_behind = CutShort{true, false, "process 4711 (regform)"};
  EXPECT_EQ(Get(field::Title, "HALF DONE"), "Database Repaired - Record Found");

  EXPECT_EQ(Shown(field::Entry), "04");
  EXPECT_EQ(guard.events, (Events{"take shared", "take exclusive", "clear", "give"}))
      << "a read turn taken alone for the repair";
  guard.events.clear();
  EXPECT_EQ(Get(field::Entry, "01"), "Record Found") << "nothing left to repair";
  EXPECT_EQ(guard.events, (Events{"take shared", "give"}));
}

TEST_F(SharedForm, ADatabaseFoundSoundAfterAChangeCutShortIsSaidToBeChecked) {
  guard.left_behind = CutShort{true, false, "process 4711 (regform)"};
  EXPECT_EQ(Get(field::Entry, "02"), "Database Checked - Record Found");
  // Faults let stand at a start are left to a start or to regcheck.
  guard.left_behind = CutShort{true, true, "process 4711 (regform)"};
  EXPECT_EQ(Get(field::Entry, "03"), "Record Found");
}

// The start is a turn of its own: without it the start opens nothing and
// ends, with a word on the normal screen.
class StartingSharedForm : public RunningForm {
 protected:
  StartingSharedForm() : RunningForm(false) { platform().guard = &guard; }
  FakeDatabaseGuard guard;
};

TEST_F(StartingSharedForm, AStartWithoutItsTurnOpensNothing) {
  const struct {
    const char* what;
    bool fails;  // else the wait is given up
    int exit_code;
    const char* note;
  } cases[] = {
      {"given up", false, 0,
       "regform: the wait for the database was given up; nothing was opened."},
      {"failed", true, 1, "regform: the database could not be locked; nothing was opened."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake.program_end.notes.clear();
    guard.fails = c.fails;
    guard.held_by_another = c.fails ? 0 : 5;
    guard.at_notice = [&] { Press(key::Esc); };
    try {
      Start();
      ADD_FAILURE() << "the start went on";
    } catch (const ProgramStopped& stopped) {
      EXPECT_EQ(stopped.code, c.exit_code);
    }
    EXPECT_EQ(fake.program_end.notes, std::vector<std::string>{c.note});
    EXPECT_TRUE(fake.files.Names().empty()) << "no file made";
  }
}

class ReadOnlyForm : public SharedForm {
 protected:
  ReadOnlyForm() : SharedForm(true) {}
};

TEST_F(ReadOnlyForm, LooksRecordsUpAndRefusesEveryChange) {
  EXPECT_EQ(Get(field::Entry, "02"), "Record Found");
  EXPECT_EQ(Run(keys::F2, field::Entry), "Next Record Found");
  EXPECT_EQ(Shown(field::Entry), "03");
  const FileSet before = Files();
  for (Key key : {keys::F6, keys::F7, keys::F8}) {
    guard.events.clear();
    EXPECT_EQ(Run(key, field::Entry), "Database Is Read-Only");
    EXPECT_TRUE(guard.events.empty()) << "refused before anything is taken";
  }
  EXPECT_EQ(Files(), before);
}

// A change cut short found at a read-only start is left alone: the start's
// turn comes before the database is open, the check before the form is the
// start's own, and a read-only form repairs nothing; its commands go on.
class ReadOnlyStartAfterACutShort : public SharedForm {
 protected:
  ReadOnlyStartAfterACutShort()
      : SharedForm(true, CutShort{true, false, "process 4711 (regform)"}) {}
};

TEST_F(ReadOnlyStartAfterACutShort, RepairsNothingAndLooksRecordsUp) {
  EXPECT_EQ(start_events, (Events{"take shared", "give"}));
  const FileSet before = Files();
  EXPECT_EQ(Get(field::Entry, "02"), "Record Found");
  EXPECT_EQ(Files(), before);
}

}  // namespace
}  // namespace regform
