// Every file operation of a command fails once, in turn: each run must end
// in the fatal report (FatalReport) naming the right code, file and slot, and
// regcheck's repair must then give a database that holds every record an
// earlier command stored, each findable by ENTRY and by TITLE, with only the
// record(s) of the interrupted command in their old or their new state (or,
// for a delete whose write of the slot was cut short, what is left of it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "check/database_check.h"
#include "check/database_repair.h"
#include "engine/engine_state.h"
#include "engine/key_index.h"
#include "engine/key_search.h"
#include "engine/record_file.h"
#include "platform/console.h"
#include "register/database_files.h"
#include "tests/support/form_driver.h"
#include "tests/support/form_text.h"

namespace regform {
namespace {

constexpr int NameField = 17;

void AddRecord(FormDriver& form, const std::string& entry, const std::string& title) {
  form.Fill(field::Entry, entry);
  form.Fill(field::Title, title);
  form.Fill(NameField, "Owner of " + entry);
  form.GoTo(field::Entry);
  form.PressExtended(key::F6);
  ASSERT_EQ(form.Cycle(), "Record Has Been Added");
}

void GetRecord(FormDriver& form, const std::string& entry) {
  form.Fill(field::Entry, entry);
  form.GoTo(field::Entry);
  form.fake().keyboard.Push(key::Enter);
  ASSERT_EQ(form.Cycle(), "Record Found");
}

// Six records added, the third deleted again (so the deleted chain is in
// use), and a transfer file of three more records for the load.
struct Prepared {
  FileSet database;
  std::vector<uint8_t> transfer;
};

const Prepared& PreparedDatabase() {
  static const Prepared prepared = [] {
    Prepared p;
    {
      FormDriver lod;
      lod.Start();
      for (const char* entry : {"L1", "L2", "L3"})
        AddRecord(lod, entry, "Loaded " + std::string(entry));
      lod.GoTo(field::Entry);
      lod.PressExtended(key::F10);
      lod.PressExtended(key::F3);
      lod.Cycle();
      lod.Shutdown();
      p.transfer = lod.fake().files.Contents(TransferFileName);
    }
    FormDriver form;
    form.Start();
    const char* titles[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (int i = 0; i < 6; ++i) AddRecord(form, "0" + std::to_string(i + 1), titles[i]);
    GetRecord(form, "03");
    form.PressExtended(key::F8);
    EXPECT_EQ(form.Cycle(), "Record Has Been Deleted");
    form.Shutdown();
    p.database = form.Files();
    return p;
  }();
  return prepared;
}

struct Scenario {
  const char* name;
  void (*prepare)(FormDriver&);  // cycles run before the faults are armed
  void (*command)(FormDriver&);  // keys of the interrupted cycle
  bool load;                     // the loaded records may be in any prefix
};

void Nothing(FormDriver&) {}
void GetFour(FormDriver& form) {
  GetRecord(form, "04");
}
void GetTwo(FormDriver& form) {
  GetRecord(form, "02");
}

const Scenario Scenarios[] = {
    {"Add", Nothing,
     [](FormDriver& form) {
       form.Fill(field::Entry, "07");
       form.Fill(field::Title, "Golf");
       form.GoTo(field::Entry);
       form.PressExtended(key::F6);
     },
     false},
    {"UpdateTitle", GetTwo,
     [](FormDriver& form) {
       form.Fill(field::Title, "Bravo changed");
       form.GoTo(field::Entry);
       form.PressExtended(key::F7);
     },
     false},
    {"UpdateEntry", GetFour,
     [](FormDriver& form) {
       form.Fill(field::Entry, "14");
       form.GoTo(field::Title);
       form.PressExtended(key::F7);
     },
     false},
    {"Delete", GetFour,
     [](FormDriver& form) {
       form.GoTo(field::Entry);
       form.PressExtended(key::F8);
     },
     false},
    {"RebuildEntry", Nothing,
     [](FormDriver& form) {
       form.GoTo(field::Entry);
       form.PressExtended(key::F10);
       form.PressExtended(key::F1);
     },
     false},
    {"RebuildTitle", Nothing,
     [](FormDriver& form) {
       form.GoTo(field::Title);
       form.PressExtended(key::F10);
       form.PressExtended(key::F1);
     },
     false},
    {"Dump", Nothing,
     [](FormDriver& form) {
       form.GoTo(field::Entry);
       form.PressExtended(key::F10);
       form.PressExtended(key::F3);
     },
     false},
    {"Load", Nothing,
     [](FormDriver& form) {
       form.GoTo(field::Entry);
       form.PressExtended(key::F10);
       form.PressExtended(key::F2);
     },
     true},
};

// The transfer file, or the new dump written beside it.
bool IsTransferFile(const std::string& name) {
  return strcasecmp(name.c_str(), TransferFileName) == 0 ||
         strcasecmp(name.c_str(), TransferFileNewName) == 0;
}

uint32_t SlotLengthOf(const std::string& name) {
  for (const IndexFile& file : IndexFiles) {
    if (strcasecmp(name.c_str(), file.file_name) == 0) return PageSlotLength(file.key_length);
  }
  return FormRecordLength;
}

// The engine code and record number the report must show for the fault: for
// a transfer, the first slot it did not fill (a load writes many slots at
// once).
void ExpectReport(FormDriver& form, const InjectedFault& fault, const std::string& where) {
  uint16_t code = EIO;
  if (fault.operation == FileOperation::Read) code = engine_error::ShortRead;
  if (fault.operation == FileOperation::Write) code = engine_error::ShortWrite;
  const int64_t record = fault.operation == FileOperation::Commit
                             ? 0
                             : (fault.offset + fault.moved) / SlotLengthOf(fault.name);
  EXPECT_TRUE(form.fake().program_end.stopped) << where;
  EXPECT_EQ(form.fake().program_end.exit_code, 1) << where;
  EXPECT_EQ(Engine().error_code, code) << where;
  ASSERT_TRUE(form.fake().files.Exists("VACCESS.ERR")) << where;
  const std::vector<uint8_t>& log_bytes = form.fake().files.Contents("VACCESS.ERR");
  const std::string log(log_bytes.begin(), log_bytes.end());
  EXPECT_NE(log.find("\r\nError " + std::to_string(code) + ": "), std::string::npos)
      << where << log;
  const size_t file_line = log.find("File: ");
  ASSERT_NE(file_line, std::string::npos) << where << log;
  EXPECT_EQ(strncasecmp(log.c_str() + file_line + 6, fault.name.c_str(), fault.name.size()), 0)
      << where << log;
  EXPECT_NE(log.find("Record: " + std::to_string(record) + "\r\n"), std::string::npos)
      << where << log;
  EXPECT_NE(ScreenLine(form.fake().console, 18).find(" Vorla Access Error "), std::string::npos)
      << where;
}

// Every record is found through both indexes by the engine's own lookup.
void ExpectFindable(FakePlatform& fake, const std::vector<RecordKeys>& records,
                    const std::string& where) {
  static RecordingFatalError fatal_error;  // outlives the engine's use of it
  StartEngine(fake.files, fake.heap, fatal_error);
  auto data = std::make_unique<RecordFile>();
  auto entry_index = std::make_unique<KeyIndex>();
  auto title_index = std::make_unique<KeyIndex>();
  OpenRecordFile(*data, FileName(DataFileName).Raw(), FormRecordLength);
  ASSERT_TRUE(LastOpOk()) << where;
  for (const IndexFile& file : IndexFiles) {
    KeyIndex& index = file.field_number == field::Entry ? *entry_index : *title_index;
    OpenKeyIndex(index, FileName(file.file_name).Raw(), file.key_length, true);
    ASSERT_TRUE(LastOpOk()) << where;
  }
  RegisterRecord record;
  for (const auto& [entry, title] : records) {
    for (KeyIndex* index : {entry_index.get(), title_index.get()}) {
      const std::string& key = index == entry_index.get() ? entry : title;
      uint8_t buffer[MaxKeyLength + 1] = {static_cast<uint8_t>(key.size())};
      std::memcpy(buffer + 1, key.data(), key.size());
      RecordNumber number = 0;
      FindExactKey(*index, number, buffer);
      ASSERT_TRUE(LastOpOk()) << where << ": " << key << " not found";
      ReadRecord(*data, number, &record);
      EXPECT_EQ(RecordKey(record.bytes, field::Entry, EntryIndexFile.key_length), entry) << where;
      EXPECT_EQ(RecordKey(record.bytes, field::Title, TitleIndexFile.key_length), title) << where;
    }
  }
  CloseKeyIndex(*title_index);
  CloseKeyIndex(*entry_index);
  CloseRecordFile(*data);
}

// Whether the fault cut a delete's write of the removed slot short: half
// of the slot holds the chain link and zeros, the rest the old record. That
// is no whole sign of a removal, so the repair keeps the slot as a record
// (with an empty ENTRY and TITLE, both in the wiped half) rather than risk
// freeing a live record that merely begins like a chain link.
bool TornRemoval(const InjectedFault& fault, const std::vector<RecordKeys>& before,
                 const std::vector<RecordKeys>& after) {
  return fault.kind == FaultKind::ShortTransfer && fault.operation == FileOperation::Write &&
         strcasecmp(fault.name.c_str(), DataFileName) == 0 && fault.offset > 0 &&
         after.size() < before.size();
}

// The records the database may hold after the command was cut short.
bool Allowed(const std::vector<RecordKeys>& found, const std::vector<RecordKeys>& before,
             const std::vector<RecordKeys>& after, const std::vector<RecordKeys>& loaded, bool load,
             bool torn_removal) {
  if (found == before || found == after) return true;
  if (torn_removal) {
    std::vector<RecordKeys> remnant = after;
    remnant.emplace_back("", "");
    std::sort(remnant.begin(), remnant.end());
    if (found == remnant) return true;
  }
  if (!load) return false;
  for (size_t k = 0; k <= loaded.size(); ++k) {
    std::vector<RecordKeys> partial = before;
    partial.insert(partial.end(), loaded.begin(), loaded.begin() + k);
    std::sort(partial.begin(), partial.end());
    if (found == partial) return true;
  }
  return false;
}

std::vector<RecordKeys> LoadedRecords() {
  std::vector<RecordKeys> loaded;
  const std::vector<uint8_t>& transfer = PreparedDatabase().transfer;
  for (size_t at = 0; at + FormRecordLength <= transfer.size(); at += FormRecordLength) {
    loaded.emplace_back(RecordKey(&transfer[at], field::Entry, EntryIndexFile.key_length),
                        RecordKey(&transfer[at], field::Title, TitleIndexFile.key_length));
  }
  return loaded;
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  void StartForm(FormDriver& form) {
    form.Plant(PreparedDatabase().database);
    form.fake().files.Contents(TransferFileName) = PreparedDatabase().transfer;
    form.Start();
    GetParam().prepare(form);
  }
};

TEST_P(FaultInjection, EveryFailedOperationEndsInTheReportAndRepairKeepsEveryStoredRecord) {
  const Scenario& scenario = GetParam();
  std::vector<RecordKeys> before, after;
  std::vector<uint8_t> transfer_after;  // REGISTER.Lod after the command ran whole
  int64_t operations = 0;
  {
    FormDriver form;
    StartForm(form);
    before = LiveRecords(form.fake().files);
    form.faults().CountOnly();
    scenario.command(form);
    form.Cycle();
    operations = form.faults().operations();
    after = LiveRecords(form.fake().files);
    transfer_after = form.fake().files.Contents(TransferFileName);
    EXPECT_TRUE(ScanDatabase(form.fake().files).findings.empty()) << "the command left faults";
  }
  ASSERT_GT(operations, 0);
  const std::vector<RecordKeys> loaded = LoadedRecords();
  int fatal_runs = 0;
  int by_operation[5] = {0, 0, 0, 0, 0};  // Read, Write, Seek, Commit, Rename
  for (int64_t n = 1; n <= operations; ++n) {
    for (const FaultKind kind : {FaultKind::Error, FaultKind::ShortTransfer}) {
      const std::string where = std::string(scenario.name) + " operation " + std::to_string(n) +
                                (kind == FaultKind::Error ? " error" : " short");
      FormDriver form;
      StartForm(form);
      form.faults().FailAt(n, kind, EIO);
      scenario.command(form);
      bool stopped = false;
      try {
        form.Cycle();
      } catch (const ProgramStopped&) {
        stopped = true;
      }
      const InjectedFault fault = form.faults().fault();
      ASSERT_TRUE(fault.fired) << where;
      ++by_operation[static_cast<int>(fault.operation)];
      if (IsTransferFile(fault.name)) {
        // The transfer file is the utilities' own: its failures are messages,
        // and a dump cut short leaves the previous one whole.
        ASSERT_FALSE(stopped) << where;
        if (!scenario.load) {
          EXPECT_EQ(form.Message(), "Error Dumping File") << where;
          EXPECT_EQ(form.fake().files.Contents(TransferFileName), PreparedDatabase().transfer)
              << where;
          EXPECT_FALSE(form.fake().files.Exists(TransferFileNewName)) << where;
        }
        form.Shutdown();
      } else {
        ASSERT_TRUE(stopped) << where;
        ExpectReport(form, fault, where);
        ++fatal_runs;
        // A program stopped in the middle of a dump has left the previous
        // one whole, or the new one whole once it was in place.
        const std::vector<uint8_t>& transfer = form.fake().files.Contents(TransferFileName);
        EXPECT_TRUE(transfer == PreparedDatabase().transfer || transfer == transfer_after) << where;
      }
      RepairOutcome outcome;
      try {
        outcome = form.Repair();
      } catch (const EngineStopped&) {
        FAIL() << where << ": the repair ended in the fatal report";
      }
      EXPECT_TRUE(outcome.Sound())
          << where << ": " << ::testing::PrintToString(outcome.problems_after);
      const std::vector<RecordKeys> found = LiveRecords(form.fake().files);
      EXPECT_TRUE(
          Allowed(found, before, after, loaded, scenario.load, TornRemoval(fault, before, after)))
          << where << ": found " << ::testing::PrintToString(found);
      ExpectFindable(form.fake(), found, where);
    }
  }
  EXPECT_GT(fatal_runs, 0);
  EXPECT_GT(by_operation[static_cast<int>(FileOperation::Commit)], 0) << "no commit failed";
  std::printf(
      "[ %s: %lld operations, %lld faults injected (reads %d, writes %d, seeks %d, commits %d, "
      "renames %d), %d fatal reports ]\n",
      scenario.name, static_cast<long long>(operations), static_cast<long long>(2 * operations),
      by_operation[0], by_operation[1], by_operation[2], by_operation[3], by_operation[4],
      fatal_runs);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultInjection, ::testing::ValuesIn(Scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace regform
