// The checker on crafted damage: each case damages one thing in a sound
// database; the scan must name it, and the repair must leave a sound
// database holding every record (a record whose key was changed behind the
// index's back keeps its new key).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "check/database_check.h"
#include "check/database_repair.h"
#include "engine/file_format.h"
#include "form/form_definition.h"
#include "register/database_files.h"
#include "tests/support/file_images.h"
#include "tests/support/form_driver.h"
#include "tests/support/recording_fatal_error.h"

namespace regform {
namespace {

constexpr uint32_t DataSlot = FormRecordLength;
constexpr uint32_t TitlePage = PageSlotLength(TitleIndexFile.key_length);
constexpr IndexFileLayout EntryLayout{EntryIndexFile.key_length};

// Five live records in slots 1, 2, 4, 5, 6; slot 3 deleted (the chain's only slot).
const FileSet& SoundDatabase() {
  static const FileSet files = [] {
    FormDriver form;
    form.Start();
    const char* titles[] = {"Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot"};
    for (int i = 0; i < 6; ++i) {
      form.Fill(field::Entry, "0" + std::to_string(i + 1));
      form.Fill(field::Title, titles[i]);
      form.GoTo(field::Entry);
      form.PressExtended(key::F6);
      EXPECT_EQ(form.Cycle(), "Record Has Been Added");
    }
    form.Fill(field::Entry, "03");
    form.GoTo(field::Entry);
    form.fake().keyboard.Push(key::Enter);
    form.Cycle();
    form.PressExtended(key::F8);
    EXPECT_EQ(form.Cycle(), "Record Has Been Deleted");
    form.Shutdown();
    return form.Files();
  }();
  return files;
}

int32_t Root(const Bytes& index) {
  return HeaderOf(index).root_page;
}
// Offset of item i (from 1) of the root page of REGISTER.I3.
size_t RootItem(const Bytes& index, int i) {
  return EntryLayout.Item(Root(index), i);
}

struct DamageCase {
  const char* name;
  std::function<void(FileSet&)> damage;
  const char* finding;  // a part of the line the scan must show
  bool title_changed;   // the repaired database holds "Bravo" as "Bravx"
};

const DamageCase Cases[] = {
    {"DataRecordLength", [](FileSet& f) { f["REGISTER.DAT"][HeaderRecordLengthAt] = 0x75; },
     "REGISTER.DAT: header record_length is 1397, should be 1396", false},
    {"DataPartialSlot",
     [](FileSet& f) { f["REGISTER.DAT"].resize(SlotOffset(7, DataSlot) + 100, 0x20); },
     "is not a whole number of 1396-byte slots (100 bytes", false},
    {"DataFirstFreeOutside", [](FileSet& f) { PutInt32(f["REGISTER.DAT"], HeaderFirstFreeAt, 99); },
     "header first_free is 99, which names no slot", false},
    {"DataFirstFreeNegative",
     [](FileSet& f) { PutInt32(f["REGISTER.DAT"], HeaderFirstFreeAt, -7); },
     "header first_free is -7", false},
    {"DataChainCycle", [](FileSet& f) { PutInt32(f["REGISTER.DAT"], SlotOffset(3, DataSlot), 3); },
     "link of slot 3 leads back to slot 3 (a cycle)", false},
    {"DataChainIntoRecord",
     [](FileSet& f) { PutInt32(f["REGISTER.DAT"], SlotOffset(3, DataSlot), 5); },
     "link of slot 5 is 538976288, which names no slot", false},
    {"DataFreeCount", [](FileSet& f) { PutInt32(f["REGISTER.DAT"], HeaderFreeCountAt, 4); },
     "header free_count is 4, but the deleted chain holds 1 slots", false},
    {"EntryRootOutside", [](FileSet& f) { PutInt32(f["REGISTER.I3"], HeaderRootPageAt, 40); },
     "REGISTER.I3: header root_page 40 names no page", false},
    {"EntryRootZero", [](FileSet& f) { PutInt32(f["REGISTER.I3"], HeaderRootPageAt, 0); },
     "page 1 is neither in the tree nor on the deleted chain", false},
    {"EntryEmptyPage",
     [](FileSet& f) {
       f["REGISTER.I3"][EntryLayout.Page(Root(f["REGISTER.I3"])) + PageItemCountAt] = 0;
     },
     "holds 0 items (1 to 36 allowed)", false},
    {"EntryTooManyItems",
     [](FileSet& f) {
       f["REGISTER.I3"][EntryLayout.Page(Root(f["REGISTER.I3"])) + PageItemCountAt] = 200;
     },
     "holds 200 items", false},
    {"EntryKeyTooLong",
     [](FileSet& f) { f["REGISTER.I3"][RootItem(f["REGISTER.I3"], 2) + ItemKeyAt] = 9; },
     "has a key length of 9 (at most 2)", false},
    {"EntryLeafWithChild",
     [](FileSet& f) {
       PutInt32(f["REGISTER.I3"], RootItem(f["REGISTER.I3"], 1) + ItemChildPageAt, 1);
     },
     "child is 1 in a leaf", false},
    {"EntryOrder",
     [](FileSet& f) { f["REGISTER.I3"][RootItem(f["REGISTER.I3"], 1) + ItemKeyAt + 2] = '9'; },
     "is not ordered after \"09\" record 1", false},
    {"EntryNamesDeleted",
     [](FileSet& f) {
       PutInt32(f["REGISTER.I3"], RootItem(f["REGISTER.I3"], 2) + ItemRecordNumberAt, 3);
     },
     "names record 3, which is deleted", false},
    {"EntryNamesMissing",
     [](FileSet& f) {
       PutInt32(f["REGISTER.I3"], RootItem(f["REGISTER.I3"], 5) + ItemRecordNumberAt, 70);
     },
     "names record 70, which REGISTER.DAT does not hold", false},
    {"EntryDuplicateItem",
     [](FileSet& f) {
       Bytes& i3 = f["REGISTER.I3"];
       const size_t second = RootItem(i3, 2);
       const size_t width = FileItemWidth(EntryLayout.key_length);
       std::copy(i3.begin() + second, i3.begin() + second + width, i3.begin() + second + width);
     },
     "more than once", false},
    {"EntryTruncated", [](FileSet& f) { f["REGISTER.I3"].resize(300); },
     "REGISTER.I3: 300 bytes is shorter than one 401-byte slot", false},
    {"EntryMissing", [](FileSet& f) { f.erase("REGISTER.I3"); }, "REGISTER.I3: cannot be opened",
     false},
    {"EntryWrongPageSize", [](FileSet& f) { f["REGISTER.I3"][HeaderRecordLengthAt] = 0x92; },
     "REGISTER.I3: header record_length is 402, should be 401", false},
    {"EntryLeakedPage", [](FileSet& f) { f["REGISTER.I3"].resize(EntryLayout.Page(3), 0); },
     "REGISTER.I3: page 2 is neither in the tree nor on the deleted chain", false},
    {"EntryRootOnChain",
     [](FileSet& f) {
       Bytes& i3 = f["REGISTER.I3"];
       i3.resize(EntryLayout.Page(3), 0);
       PutInt32(i3, HeaderFirstFreeAt, 1);
       PutInt32(i3, HeaderFreeCountAt, 1);
       PutInt32(i3, EntryLayout.Page(1), -1);
     },
     "the root page is page 1, which is on the deleted chain", false},
    {"TitleGarbage",
     [](FileSet& f) {
       Bytes& i4 = f["REGISTER.I4"];
       for (size_t i = TitlePage; i < i4.size(); ++i) i4[i] = static_cast<uint8_t>(i * 7919);
     },
     "REGISTER.I4: page 1 holds", false},
    {"TitleChangedInRecord",
     [](FileSet& f) {
       f["REGISTER.DAT"][SlotOffset(2, DataSlot) + FieldOffset(field::Title) + 5] = 'x';
     },
     "REGISTER.DAT: record 2 (TITLE \"Bravx", true},
    {"RecordOverwroteFreeSlot",
     [](FileSet& f) {
       // An add wrote slot 3 and stopped before the header was written.
       Bytes& dat = f["REGISTER.DAT"];
       std::copy(dat.begin() + SlotOffset(1, DataSlot), dat.begin() + SlotOffset(2, DataSlot),
                 dat.begin() + SlotOffset(3, DataSlot));
     },
     "link of slot 3 is 538976288, which names no slot", false},
};

class DamagedDatabase : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedDatabase, CheckNamesTheFaultAndRepairKeepsEveryRecord) {
  const DamageCase& c = GetParam();
  FormDriver sound;
  sound.Plant(SoundDatabase());
  std::vector<RecordKeys> expected = LiveRecords(sound.fake().files);
  ASSERT_TRUE(ScanDatabase(sound.fake().files).findings.empty());
  ASSERT_EQ(expected.size(), 5u);
  if (c.title_changed) {
    for (RecordKeys& record : expected) {
      if (record.first == "02") record.second[4] = 'x';
    }
  }
  if (std::string(c.name) == "RecordOverwroteFreeSlot") expected.push_back(expected[0]);
  std::sort(expected.begin(), expected.end());

  FileSet files = SoundDatabase();
  c.damage(files);
  FormDriver form;
  form.Plant(files);
  const DatabaseScan scan = ScanDatabase(form.fake().files);
  ASSERT_FALSE(scan.findings.empty());
  const std::vector<std::string> lines = scan.findings.Lines();
  bool named = false;
  for (const std::string& line : lines) named = named || line.find(c.finding) != std::string::npos;
  EXPECT_TRUE(named) << ::testing::PrintToString(lines);

  const RepairOutcome outcome = form.Repair();
  EXPECT_TRUE(outcome.Sound()) << ::testing::PrintToString(outcome.problems_after);
  EXPECT_FALSE(outcome.changes.empty());
  // The repair's own check of its result leaves out what it did not touch;
  // the whole check finds nothing either.
  EXPECT_TRUE(ScanDatabase(form.fake().files).findings.empty());
  EXPECT_EQ(LiveRecords(form.fake().files), expected);
  EXPECT_EQ(form.fake().files.OpenHandles(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedDatabase, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A key of TITLE as the form stores it: the characters typed, blanks to the
// field's length byte (32, a blank) as the key length.
std::string TitleKey(const std::string& title) {
  return title + std::string(32 - title.size(), ' ');
}

// Faults of the data file, of REGISTER.I3's tree and keys, and of
// REGISTER.I4's keys: the data file's first, then each index's file and
// tree, then each index's keys against the records, in the order its walk
// read the items, then the records it misses in slot order. An item that
// is a fault by itself (it names a deleted record) and comes twice is told
// twice, and named twice once.
TEST(SoundDatabaseCheck, FindingsComeInTheOrderOfTheFilesAndOfTheWalk) {
  FileSet files = SoundDatabase();
  PutInt32(files["REGISTER.DAT"], HeaderFreeCountAt, 4);
  Bytes& i3 = files["REGISTER.I3"];
  const size_t width = FileItemWidth(EntryLayout.key_length);
  PutInt32(i3, RootItem(i3, 2) + ItemRecordNumberAt, 3);
  std::copy(i3.begin() + RootItem(i3, 2), i3.begin() + RootItem(i3, 2) + width,
            i3.begin() + RootItem(i3, 3));
  files["REGISTER.DAT"][SlotOffset(5, DataSlot) + FieldOffset(field::Title) + 2] = 'x';
  const std::string i3_page = std::to_string(Root(i3));
  const std::string i4_page = std::to_string(Root(files["REGISTER.I4"]));
  FormDriver form;
  form.Plant(files);
  const std::vector<std::string> expected = {
      "REGISTER.DAT: header free_count is 4, but the deleted chain holds 1 slots",
      "REGISTER.I3: page " + i3_page +
          " item 3 (key \"02\" record 3) is not ordered after \"02\" "
          "record 3",
      "REGISTER.I3: item \"02\" on page " + i3_page + " names record 3, which is deleted",
      "REGISTER.I3: holds the key \"02\" for record 3 more than once",
      "REGISTER.I3: item \"02\" on page " + i3_page + " names record 3, which is deleted",
      "REGISTER.DAT: record 2 (ENTRY \"02\") is missing from REGISTER.I3",
      "REGISTER.DAT: record 4 (ENTRY \"04\") is missing from REGISTER.I3",
      "REGISTER.I4: item \"" + TitleKey("Echo") + "\" on page " + i4_page +
          " names record 5, whose TITLE is \"" + TitleKey("Exho") + "\"",
      "REGISTER.DAT: record 5 (TITLE \"" + TitleKey("Exho") + "\") is missing from REGISTER.I4",
  };
  const DatabaseScan scan = ScanDatabase(form.fake().files);
  EXPECT_EQ(scan.findings.Lines(), expected);
  EXPECT_EQ(scan.data_faults, 1u);
  EXPECT_EQ(scan.entry_faults, 6u);
  EXPECT_EQ(scan.title_faults, 2u);
}

// The repair makes anew only what the check found faulty: the other files
// keep every byte, and the whole check finds nothing afterwards.
TEST(SoundDatabaseCheck, ARepairChangesOnlyTheFilesFoundFaulty) {
  const struct {
    const char* what;
    std::function<void(FileSet&)> damage;
    std::vector<std::string> changes;
    std::vector<std::string> kept;  // files that keep their bytes
  } cases[] = {
      {"TITLE index lost",
       [](FileSet& f) { f.erase("REGISTER.I4"); },
       {"REGISTER.I4: created anew with 5 keys"},
       {"REGISTER.DAT", "REGISTER.I3"}},
      {"ENTRY item names a deleted record",
       [](FileSet& f) {
         PutInt32(f["REGISTER.I3"], RootItem(f["REGISTER.I3"], 2) + ItemRecordNumberAt, 3);
       },
       {"REGISTER.I3: created anew with 5 keys"},
       {"REGISTER.DAT", "REGISTER.I4"}},
      {"data file's free_count",
       [](FileSet& f) { PutInt32(f["REGISTER.DAT"], HeaderFreeCountAt, 4); },
       {"REGISTER.DAT: header free_count set from 4 to 1"},
       {"REGISTER.I3", "REGISTER.I4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FileSet files = SoundDatabase();
    c.damage(files);
    FormDriver form;
    form.Plant(files);
    const RepairOutcome outcome = form.Repair();
    EXPECT_TRUE(outcome.Sound()) << ::testing::PrintToString(outcome.problems_after);
    EXPECT_EQ(outcome.changes, c.changes);
    for (const std::string& name : c.kept) {
      EXPECT_EQ(form.fake().files.Contents(name), files.at(name)) << name;
    }
    EXPECT_TRUE(ScanDatabase(form.fake().files).findings.empty());
    EXPECT_EQ(LiveRecords(form.fake().files).size(), 5u);
  }
}

TEST(SoundDatabaseCheck, FindsNothingAndRepairChangesNoByte) {
  FormDriver form;
  form.Plant(SoundDatabase());
  const RepairOutcome outcome = form.Repair();
  EXPECT_TRUE(outcome.problems_before.empty());
  EXPECT_TRUE(outcome.changes.empty());
  EXPECT_EQ(form.Files(), SoundDatabase());
}

// A record's first four bytes are its own (a record loaded from REGISTER.Lod
// or imported may hold anything there): records that begin with -1 or with a
// slot number are kept by a repair that has no index to go by. Only a slot
// that holds what a removal leaves (its link, then zeros) and that no index
// names goes back on the chain: slot 5, removed by a delete whose header was
// never written.
TEST(SoundDatabaseCheck, RecordsThatBeginLikeAChainLinkAreKeptWithBothIndexesLost) {
  FileSet files = SoundDatabase();
  Bytes& dat = files["REGISTER.DAT"];
  PutInt32(dat, SlotOffset(1, DataSlot), EndOfChain);
  PutInt32(dat, SlotOffset(2, DataSlot), 3);
  PutInt32(dat, SlotOffset(4, DataSlot), 6);
  const Bytes removed = DeletedSlot(3, DataSlot);
  std::copy(removed.begin(), removed.end(), dat.begin() + SlotOffset(5, DataSlot));
  // Both indexes lost: a start made them anew, empty.
  files["REGISTER.I3"] = EmptyFile(PageSlotLength(EntryIndexFile.key_length));
  files["REGISTER.I4"] = EmptyFile(TitlePage);
  FormDriver form;
  form.Plant(files);

  const RepairOutcome outcome = form.Repair();
  EXPECT_TRUE(outcome.Sound()) << ::testing::PrintToString(outcome.problems_after);
  const std::vector<RecordKeys> kept = {
      {"01", "Alpha"}, {"02", "Bravo"}, {"04", "Delta"}, {"06", "Foxtrot"}};
  std::vector<RecordKeys> found = LiveRecords(form.fake().files);
  for (RecordKeys& record : found) record.second.erase(record.second.find_last_not_of(' ') + 1);
  EXPECT_EQ(found, kept);
  const RecordFileHeader header = HeaderOf(form.fake().files.Contents("REGISTER.DAT"));
  EXPECT_EQ(header.free_count, 2);  // slots 3 and 5
  int put_back = 0;
  for (const std::string& change : outcome.changes) {
    if (change.find("put back on the deleted chain") == std::string::npos) continue;
    ++put_back;
    EXPECT_EQ(change.find("REGISTER.DAT: slot 5 "), 0u) << change;
  }
  EXPECT_EQ(put_back, 1);
}

TEST(SoundDatabaseCheck, DataFileShorterThanOneSlotGetsANewHeader) {
  FileSet files = SoundDatabase();
  files["REGISTER.DAT"].resize(1000);
  FormDriver form;
  form.Plant(files);
  const std::vector<std::string> lines = ScanDatabase(form.fake().files).findings.Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "REGISTER.DAT: 1000 bytes is shorter than one 1396-byte slot");
  const RepairOutcome outcome = form.Repair();
  EXPECT_TRUE(outcome.Sound()) << ::testing::PrintToString(outcome.problems_after);
  EXPECT_EQ(form.fake().files.Contents("REGISTER.DAT").size(), 1396u);
  EXPECT_TRUE(LiveRecords(form.fake().files).empty());
}

// A full disk stops the repair, whichever step it meets: the data file's own
// repair (filling out a partial slot) gives the system's error in the
// outcome, the rebuild of an index a short write (error 101) in the
// engine's report; both are errors of room. What was left is still seen as
// faulty, and once there is room the repair runs to its end.
TEST(SoundDatabaseCheck, ARepairOnAFullDiskStopsAndEndsOnceThereIsRoom) {
  const struct {
    const char* what;
    std::function<void(FileSet&)> damage;
    int64_t room;  // the size no file may grow past
    bool in_the_engine;
  } cases[] = {
      {"data file", [](FileSet& f) { f["REGISTER.DAT"].resize(7 * DataSlot + 100, 0x20); },
       7 * DataSlot + 100, false},
      {"index rebuild",
       [](FileSet& f) {
         f["REGISTER.I4"].resize(TitlePage);
         PutInt32(f["REGISTER.I4"], HeaderRootPageAt, 0);
       },
       TitlePage + 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FormDriver sound;
    sound.Plant(SoundDatabase());
    const std::vector<RecordKeys> expected = LiveRecords(sound.fake().files);
    FileSet files = SoundDatabase();
    c.damage(files);
    FormDriver form;
    form.Plant(files);
    form.fake().files.max_file_size = c.room;
    if (c.in_the_engine) {
      try {
        form.Repair();
        ADD_FAILURE() << "the repair went through a full disk";
      } catch (const EngineStopped& stop) {
        EXPECT_EQ(stop.code, engine_error::ShortWrite);
        EXPECT_TRUE(IsSpaceEngineError(stop.code));
      }
    } else {
      const RepairOutcome outcome = form.Repair();
      EXPECT_EQ(outcome.stopped_by, ENOSPC);
      EXPECT_TRUE(IsSpaceError(outcome.stopped_by));
      EXPECT_FALSE(outcome.Sound());
    }
    EXPECT_FALSE(ScanDatabase(form.fake().files).findings.empty());

    form.fake().files.max_file_size = -1;
    const RepairOutcome outcome = form.Repair();
    EXPECT_TRUE(outcome.Sound()) << ::testing::PrintToString(outcome.problems_after);
    EXPECT_EQ(LiveRecords(form.fake().files), expected);
  }
}

// Every write and commit of a repair fails in turn for room (ENOSPC), as on
// a disk that fills while the repair runs: the repair stops with an error
// of room, in its own writes of the data file or in the engine's rebuild of
// an index, and the repair run again once there is room ends with every
// record there.
TEST(SoundDatabaseCheck, EveryWriteOfARepairFailingForRoomStopsItAndTheNextOneEnds) {
  FileSet damaged = SoundDatabase();
  damaged["REGISTER.DAT"].resize(7 * DataSlot + 100, 0x20);
  damaged["REGISTER.I4"].resize(TitlePage);
  PutInt32(damaged["REGISTER.I4"], HeaderRootPageAt, 0);
  FormDriver sound;
  sound.Plant(SoundDatabase());
  const std::vector<RecordKeys> expected = LiveRecords(sound.fake().files);
  int64_t operations = 0;
  {
    FormDriver form;
    form.Plant(damaged);
    form.faults().CountOnly();
    RecordingFatalError fatal_error;
    ASSERT_TRUE(RepairDatabase(form.platform(), fatal_error).Sound());
    operations = form.faults().operations();
  }
  int stopped_in_data_file = 0, stopped_in_engine = 0;
  for (int64_t n = 1; n <= operations; ++n) {
    FormDriver form;
    form.Plant(damaged);
    form.faults().FailAt(n, FaultKind::Error, ENOSPC);
    RecordingFatalError fatal_error;
    RepairOutcome outcome;
    bool engine_stopped = false;
    try {
      outcome = RepairDatabase(form.platform(), fatal_error);
    } catch (const EngineStopped&) {
      engine_stopped = true;
    }
    const InjectedFault fault = form.faults().fault();
    ASSERT_TRUE(fault.fired) << n;
    if (fault.operation == FileOperation::Write || fault.operation == FileOperation::Commit) {
      if (engine_stopped) {
        EXPECT_TRUE(IsSpaceEngineError(fatal_error.code)) << n << ": " << fatal_error.code;
        ++stopped_in_engine;
      } else {
        EXPECT_EQ(outcome.stopped_by, ENOSPC) << n;
        EXPECT_FALSE(outcome.Sound()) << n;
        ++stopped_in_data_file;
      }
    }
    form.faults().CountOnly();
    RecordingFatalError again;
    const RepairOutcome repaired = RepairDatabase(form.platform(), again);
    EXPECT_TRUE(repaired.Sound()) << n << ": " << ::testing::PrintToString(repaired.problems_after);
    EXPECT_EQ(LiveRecords(form.fake().files), expected) << n;
  }
  EXPECT_GT(stopped_in_data_file, 0);
  EXPECT_GT(stopped_in_engine, 0);
  std::printf(
      "[ repair on a filling disk: %lld operations, %d stopped in the data file, %d in "
      "the index rebuild ]\n",
      static_cast<long long>(operations), stopped_in_data_file, stopped_in_engine);
}

TEST(SoundDatabaseCheck, MissingDataFileCannotBeRepaired) {
  FileSet files = SoundDatabase();
  files.erase("REGISTER.DAT");
  FormDriver form;
  form.Plant(files);
  const RepairOutcome outcome = form.Repair();
  EXPECT_FALSE(outcome.repairable);
  EXPECT_FALSE(outcome.Sound());
  EXPECT_EQ(form.Files(), files) << "nothing may be written";
}

}  // namespace
}  // namespace regform
