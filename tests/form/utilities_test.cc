// The utility menu of F10 and its three utilities: rebuilding an index,
// dumping the data file to REGISTER.Lod and loading it back, with deleted
// slots, a damaged deleted chain, failing transfer files and the progress
// shown on line 25 during long work.

#include "form/utilities.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <ostream>

#include "check/database_check.h"
#include "engine/engine_state.h"
#include "engine/file_format.h"
#include "engine/key_update.h"
#include "form/form_definition.h"
#include "form/main_loop.h"
#include "form/progress.h"
#include "register/database_files.h"
#include "tests/form/form_fixture.h"
#include "tests/support/file_images.h"

namespace regform {
namespace {

constexpr int Entry = field::Entry, Title = field::Title, Name = 17, LineThree = 5;
const std::string KeyLine79 =
    " Ent-Get  F2-Next  F3-Prev  F4-Find  F5-List  F6-Add  F7-Updt  F8-Del F10-Util ";
const std::string MenuText = " F1-Rebuild Index F2-Load Data  F3-Dump Data";
const std::string MenuPrompt = "Enter option and depress Enter key";

class UtilitiesTest : public RunningForm {
 protected:
  // F10 with the cursor on a field, then the choice with the cursor there.
  std::string Menu(Key choice, int field_number) {
    GoTo(field_number);
    Queue(keys::F10);
    GoTo(field_number);
    Queue(choice);
    return Cycle();
  }

  void AddFive() {
    AddRecord("01", "CHARLIE", "N1");
    AddRecord("02", "ALPHA", "N2");
    AddRecord("03", "BRAVO", "N3");
    AddRecord("04", "ECHO", "N4");
    AddRecord("05", "DELTA", "N5");
  }

  void Delete(const std::string& entry) {
    Fill(Entry, entry);
    ASSERT_EQ(Run(keys::F8, Entry), "Record Has Been Deleted");
  }

  // Records straight into the data file, as a load or another program would
  // leave them, without keys.
  void StoreRecords(int count) {
    RegisterRecord record;
    BlankRecord(record);
    for (int i = 0; i < count; ++i) {
      std::string entry = std::to_string(i % 100);
      entry.resize(2, ' ');
      FillField(record, Entry, entry);
      FillField(record, Title, "TITLE " + std::to_string(i));
      RecordNumber n = 0;
      InsertRecord(app.database.data(), n, &record);
    }
  }

  std::vector<uint8_t>& Lod() { return fake.files.Contents("REGISTER.Lod"); }
};

struct MenuCase {
  const char* what;
  Key choice;
  bool ends_program;
};

TEST_F(UtilitiesTest, MenuChoicesOtherThanF1ToF3AreInvalid) {
  const MenuCase cases[] = {
      {"Enter", keys::Enter, false},
      {"F4", keys::F4, false},
      {"PgDn", keys::PgDn, false},
      {"Esc", keys::Esc, true},
  };
  AddFive();
  for (const MenuCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = fake.files.Contents("REGISTER.DAT");
    // What lines 24 and 25 show while the menu waits for its keys.
    std::string line24_in_menu, line25_in_menu;
    fake.keyboard.before_read = [&] {
      if (ScreenText(fake.console, 24, 1, 44) != MenuText) return;
      line24_in_menu = ScreenText(fake.console, 24);
      line25_in_menu = ScreenText(fake.console, 25);
    };
    EXPECT_EQ(Menu(c.choice, LineThree), " Invalid Option");
    fake.keyboard.before_read = nullptr;
    ASSERT_FALSE(line24_in_menu.empty()) << "the menu was never shown";
    EXPECT_EQ(line25_in_menu.substr(0, 34), MenuPrompt);
    // The key line comes back from the image; the frame's column 1 with it.
    EXPECT_EQ(ScreenText(fake.console, 24, 1, 79), KeyLine79);
    EXPECT_EQ(fake.files.Contents("REGISTER.DAT"), data);
    EXPECT_EQ(app.edit_active, !c.ends_program);
  }
}

TEST_F(UtilitiesTest, RebuildOffTheIndexFieldsTouchesNoIndex) {
  AddFive();
  std::vector<uint8_t> i3 = fake.files.Contents("REGISTER.I3");
  std::vector<uint8_t> i4 = fake.files.Contents("REGISTER.I4");
  fake.files.commit_log.clear();
  EXPECT_EQ(Menu(keys::F1, LineThree), "Cursor not on Index Field");
  EXPECT_EQ(fake.files.Contents("REGISTER.I3"), i3);
  EXPECT_EQ(fake.files.Contents("REGISTER.I4"), i4);
  EXPECT_EQ(fake.files.commit_log,
            (std::vector<std::string>{"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}));
}

// The indexes are lost (the files removed before a start-up), then rebuilt
// one by one from a data file with deleted slots, one of them the last.
TEST_F(UtilitiesTest, RebuildEntersEveryLiveRecordAndNoDeletedSlot) {
  AddFive();
  Delete("02");
  Delete("05");
  Shutdown();
  fake.files.Remove("REGISTER.I3");
  fake.files.Remove("REGISTER.I4");
  FreshApp();
  Start();
  EXPECT_TRUE(IndexKeys(IndexId::Entry).empty());

  EXPECT_EQ(Menu(keys::F1, Entry), MenuPrompt);
  EXPECT_EQ(IndexKeys(IndexId::Entry), KeysOfRecords(Entry, {1, 3, 4}));
  EXPECT_TRUE(IndexKeys(IndexId::Title).empty());
  EXPECT_EQ(Shown(Name), "N4");  // the last record read
  EXPECT_EQ(app.current_record, 4);

  EXPECT_EQ(Menu(keys::F1, Title), MenuPrompt);
  ExpectIndexesHold({1, 3, 4});
  // Titles made on the form are keyed by their first 32 characters.
  for (const auto& [key, n] : IndexKeys(IndexId::Title)) EXPECT_EQ(key.size(), 32u) << n;
}

// The index holds a key that no record backs (on disk too); a rebuild from a
// data file of only its header slot leaves it empty: root 0, the header slot
// alone. The other index is left as it was.
TEST_F(UtilitiesTest, RebuildOfAnEmptyDataFileLeavesAnEmptyIndex) {
  const struct {
    int field_number;
    IndexId index;
    const char* name;
    const char* other_name;
    uint16_t slot_length;
  } cases[] = {
      {Entry, IndexId::Entry, "REGISTER.I3", "REGISTER.I4", 401},
      {Title, IndexId::Title, "REGISTER.I4", "REGISTER.I3", 2381},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyIndex& index = app.database.index(c.index);
    RecordNumber unbacked = 7;
    uint8_t key[] = {2, 'Z', 'Z'};
    InsertKey(index, unbacked, key);
    app.database.Flush();
    ASSERT_EQ(IndexKeys(c.index), (IndexEntries{{"ZZ", 7}}));
    ASSERT_GT(fake.files.Contents(c.name).size(), size_t(c.slot_length));
    const std::vector<uint8_t> other = fake.files.Contents(c.other_name);

    EXPECT_EQ(Menu(keys::F1, c.field_number), MenuPrompt);
    EXPECT_TRUE(IndexKeys(c.index).empty());
    EXPECT_EQ(index.root, 0);
    EXPECT_EQ(fake.files.Contents(c.name), EmptyFile(c.slot_length));
    EXPECT_EQ(fake.files.Contents(c.other_name), other);
  }
}

// Indexes of several pages, whose pages a lookup has just brought into the
// page cache, are created anew: none of the old pages may reach the new
// files.
TEST_F(UtilitiesTest, RebuildOverIndexesWithCachedPages) {
  StoreRecords(120);
  std::vector<RecordNumber> all;
  for (RecordNumber n = 1; n <= 120; ++n) all.push_back(n);
  EXPECT_EQ(Menu(keys::F1, Entry), MenuPrompt);
  EXPECT_EQ(Menu(keys::F1, Title), MenuPrompt);
  ExpectIndexesHold(all);
  EXPECT_EQ(Get(Title, "TITLE 77"), "Record Found");  // pages now in the cache
  EXPECT_EQ(Menu(keys::F1, Title), MenuPrompt);
  EXPECT_EQ(Menu(keys::F1, Entry), MenuPrompt);
  ExpectIndexesHold(all);
  EXPECT_EQ(Get(Title, "TITLE 77"), "Record Found");
  EXPECT_EQ(app.current_record, 78);
}

// After a utility the form shows the last record it read (or, after a load,
// stored): with equal keys, Update acts on that record, not on the first one
// with its key.
TEST_F(UtilitiesTest, UpdateAfterAUtilityActsOnTheRecordItLeftOnTheForm) {
  const struct {
    const char* what;
    Key choice;
    RecordNumber shown;  // the record the form shows afterwards
  } cases[] = {
      {"rebuild", keys::F1, 3},
      {"dump", keys::F3, 3},
      {"load", keys::F2, 6},  // the three records loaded back, after the three there were
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AddRecord("07", "SAME", "FIRST");
    AddRecord("07", "SAME", "SECOND");
    AddRecord("07", "SAME", "THIRD");
    if (c.choice.code == keys::F2.code) {
      ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);
    }
    ASSERT_EQ(Get(Entry, "07"), "Record Found");  // the first
    Menu(c.choice, Entry);
    ASSERT_EQ(app.current_record, c.shown);
    Fill(Name, "CHANGED");
    EXPECT_EQ(Run(keys::F7, Entry), "Record Has Been Updated");
    EXPECT_EQ(app.current_record, c.shown);
    EXPECT_EQ(FieldChars(StoredRecord(1), Name).substr(0, 5), "FIRST");
    EXPECT_EQ(FieldChars(StoredRecord(c.shown), Name).substr(0, 7), "CHANGED");
    // Start the next case on empty files.
    Shutdown();
    for (const char* name : {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4", "REGISTER.Lod"}) {
      fake.files.Remove(name);
    }
    FreshApp();
    Start();
  }
}

// REGISTER.I4 cut short inside its root page (a copy or a disk that gave
// out): the program still starts, since nothing reads that index at
// start-up; a lookup by TITLE stops with error 100 and the root page's
// number; F10 F1 on TITLE rebuilds the index from the data file.
TEST_F(UtilitiesTest, AnIndexCutShortInsideItsRootIsRebuiltFromTheForm) {
  StoreRecords(60);
  ASSERT_EQ(Menu(keys::F1, Title), MenuPrompt);
  Shutdown();
  std::vector<uint8_t>& index = fake.files.Contents("REGISTER.I4");
  const int32_t root = GetInt32(&index[HeaderRootPageAt]);
  ASSERT_GT(root, 1);
  index.resize(static_cast<size_t>(root) * PageSlotLength(57) + 100);

  FreshApp();
  Start();
  Fill(Title, "TITLE 7");
  GoTo(Title);
  Queue(keys::Enter);
  Press(key::Enter);  // the key that the error report waits for
  EXPECT_THROW(RunCycle(app), ProgramStopped);
  EXPECT_EQ(Engine().error_code, engine_error::ShortRead);
  const std::vector<uint8_t>& log = fake.files.Contents("VACCESS.ERR");
  EXPECT_NE(std::string(log.begin(), log.end())
                .find("File: REGISTER.I4\r\nRecord: " + std::to_string(root) + "\r\n"),
            std::string::npos);

  FreshApp();
  Start();
  EXPECT_EQ(Menu(keys::F1, Title), MenuPrompt);
  EXPECT_EQ(Get(Title, "TITLE 7"), "Record Found");
  EXPECT_EQ(app.current_record, 8);
}

TEST_F(UtilitiesTest, DumpOfAnEmptyDataFileIsEmpty) {
  Lod() = std::vector<uint8_t>(100, 'x');
  EXPECT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  ASSERT_TRUE(fake.files.Exists("REGISTER.Lod"));
  EXPECT_EQ(Lod().size(), 0u);
  EXPECT_EQ(fake.files.OpenHandles(), 3);
}

TEST_F(UtilitiesTest, DumpWritesLiveRecordsInSlotOrder) {
  AddFive();
  Delete("02");
  EXPECT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  std::vector<uint8_t> expected;
  for (RecordNumber n : {1, 3, 4, 5}) {
    RegisterRecord stored = StoredRecord(n);
    expected.insert(expected.end(), stored.bytes, stored.bytes + FormRecordLength);
  }
  EXPECT_EQ(Lod(), expected);
  EXPECT_EQ(app.current_record, 5);
  ExpectIndexesHold({1, 3, 4, 5});
  EXPECT_EQ(fake.files.OpenHandles(), 3);
}

// A dump followed by a load adds every record a second time; the load fills
// the deleted slot first, then appends. Both copies are found through both
// indexes.
TEST_F(UtilitiesTest, DumpThenLoadDoublesTheDatabase) {
  AddFive();
  Delete("04");
  ASSERT_EQ(Menu(keys::F3, LineThree), MenuPrompt);
  EXPECT_EQ(Menu(keys::F2, LineThree), "Cursor not on Index Field");
  EXPECT_EQ(RecordFileSize(app.database.data()), 9);  // header, 5 old slots, 3 appended
  ExpectIndexesHold({1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(FieldChars(StoredRecord(4), Name).substr(0, 2), "N1");  // the reused slot

  for (const char* entry : {"01", "02", "03", "05"}) {
    SCOPED_TRACE(entry);
    ASSERT_EQ(Get(Entry, entry), "Record Found");
    RecordNumber first = app.current_record;
    std::string title = Shown(Title);
    ASSERT_EQ(Run(keys::F2, Entry), "Next Record Found");
    EXPECT_EQ(Shown(Entry), entry);
    EXPECT_GT(app.current_record, first);
    ASSERT_EQ(Get(Title, title), "Record Found");
    EXPECT_EQ(app.current_record, first);
    ASSERT_EQ(Run(keys::F2, Title), "Next Record Found");
    EXPECT_EQ(Shown(Title), title);
    EXPECT_GT(app.current_record, first);
  }
  EXPECT_EQ(fake.files.OpenHandles(), 3);
}

// A REGISTER.Lod whose size is not a whole number of records: the whole
// ones are loaded, and line 25 says the last one was cut short (also when
// it is the only one).
TEST_F(UtilitiesTest, LoadTakesTheWholeRecordsAndSaysTheLastWasCutShort) {
  AddFive();
  ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  Lod().resize(2 * FormRecordLength + 700);
  EXPECT_EQ(Menu(keys::F2, Entry), "REGISTER.Lod: the last record was cut short and not loaded");
  EXPECT_EQ(RecordFileSize(app.database.data()), 8);
  ExpectIndexesHold({1, 2, 3, 4, 5, 6, 7});
  Lod().resize(FormRecordLength - 1);
  EXPECT_EQ(Menu(keys::F2, Entry), "REGISTER.Lod: the last record was cut short and not loaded");
  EXPECT_EQ(RecordFileSize(app.database.data()), 8);
  Lod().resize(FormRecordLength);
  EXPECT_EQ(Menu(keys::F2, Entry), "Cursor not on Index Field");
  EXPECT_EQ(RecordFileSize(app.database.data()), 9);
}

// The load reopens the data file by the spelling of its name found at the
// start: a REGISTER.dat beside REGISTER.DAT is another file, left alone.
TEST_F(UtilitiesTest, LoadStaysInTheDataFileItOpened) {
  AddFive();
  ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  const std::vector<uint8_t> other(FormRecordLength, 'o');
  fake.files.ContentsExactly("REGISTER.dat") = other;
  EXPECT_EQ(Menu(keys::F2, Entry), "Cursor not on Index Field");
  EXPECT_EQ(RecordFileSize(app.database.data()), 11);
  ExpectIndexesHold({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(fake.files.ContentsExactly("REGISTER.dat"), other);
  AddRecord("09", "GOLF", "N9");
  Shutdown();
  EXPECT_TRUE(ScanDatabase(fake.files).findings.empty());
}

TEST_F(UtilitiesTest, LoadIntoAnEmptyDatabase) {
  AddFive();
  ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  Shutdown();
  fake.files.Remove("REGISTER.DAT");
  fake.files.Remove("REGISTER.I3");
  fake.files.Remove("REGISTER.I4");
  FreshApp();
  Start();
  EXPECT_EQ(Menu(keys::F2, Entry), "Cursor not on Index Field");
  ExpectIndexesHold({1, 2, 3, 4, 5});
  EXPECT_EQ(Get(Entry, "03"), "Record Found");
  EXPECT_EQ(Shown(Title), "BRAVO");
}

// The transfer file or the data file fails: the utility says so, and the
// three database files are open and consistent afterwards.
struct TransferErrorCase {
  const char* what;
  std::function<void(UtilitiesTest&, FakeFileSystem&)> arrange;
  Key choice;
  const char* message;
  std::vector<RecordNumber> records;  // the live records afterwards
};

void PrintTo(const TransferErrorCase& c, std::ostream* os) {
  *os << c.what;
}

class TransferErrorTest : public UtilitiesTest,
                          public ::testing::WithParamInterface<TransferErrorCase> {};

TEST_P(TransferErrorTest, ReportsAndKeepsTheFilesOpen) {
  const TransferErrorCase& c = GetParam();
  AddFive();
  c.arrange(*this, fake.files);
  EXPECT_EQ(Menu(c.choice, Entry), c.message);
  fake.files.max_file_size = -1;
  fake.files.open_error.clear();
  fake.files.create_error.clear();
  ExpectIndexesHold(c.records);
  EXPECT_EQ(fake.files.OpenHandles(), 3);
  // The database goes on working.
  AddRecord("09", "GOLF", "N9");
  EXPECT_EQ(Get(Entry, "09"), "Record Found");
}

const TransferErrorCase TransferErrorCases[] = {
    {"load without a transfer file",
     [](UtilitiesTest&, FakeFileSystem&) {},
     keys::F2,
     "Error Loading File",
     {1, 2, 3, 4, 5}},
    {"load, transfer file will not open",
     [](UtilitiesTest&, FakeFileSystem& files) {
       files.Contents("REGISTER.Lod").assign(FormRecordLength, ' ');
       files.open_error["REGISTER.LOD"] = EACCES;
     },
     keys::F2,
     "Error Loading File",
     {1, 2, 3, 4, 5}},
    {"load, data file will not reopen",
     [](UtilitiesTest&, FakeFileSystem& files) {
       files.Contents("REGISTER.Lod").assign(FormRecordLength, ' ');
       files.open_error["REGISTER.DAT"] = EACCES;
     },
     keys::F2,
     "Error Loading File",
     {1, 2, 3, 4, 5}},
    {"dump, transfer file will not be created",
     [](UtilitiesTest&, FakeFileSystem& files) { files.create_error["register.lod.new"] = EACCES; },
     keys::F3,
     "Error Dumping File",
     {1, 2, 3, 4, 5}},
    {"dump, a link where the new dump goes",
     [](UtilitiesTest&, FakeFileSystem& files) {
       files.create_error["REGISTER.Lod.new"] = SymbolicLink;
     },
     keys::F3,
     "Error Dumping File (REGISTER.Lod.new: a symbolic link, not followed)",
     {1, 2, 3, 4, 5}},
    {"load, transfer file is no regular file",
     [](UtilitiesTest&, FakeFileSystem& files) {
       files.Contents("REGISTER.Lod").assign(FormRecordLength, ' ');
       files.open_error["REGISTER.LOD"] = NotRegularFile;
     },
     keys::F2,
     "Error Loading File (REGISTER.Lod: not a regular file)",
     {1, 2, 3, 4, 5}},
    {"dump, disk full after two records",
     [](UtilitiesTest&, FakeFileSystem& files) { files.max_file_size = 2 * FormRecordLength + 10; },
     keys::F3,
     "Error Dumping File",
     {1, 2, 3, 4, 5}},
};

INSTANTIATE_TEST_SUITE_P(Lod, TransferErrorTest, ::testing::ValuesIn(TransferErrorCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A dump is written beside REGISTER.Lod and takes its place only once it is
// whole and committed: a dump cut short (the new file not created, a full
// disk, the rename refused) leaves the previous REGISTER.Lod byte for byte,
// and no half-written file behind.
TEST_F(UtilitiesTest, ADumpCutShortLeavesThePreviousDumpWhole) {
  AddFive();
  ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  const std::vector<uint8_t> previous = Lod();
  ASSERT_EQ(previous.size(), 5u * FormRecordLength);
  AddRecord("06", "FOXTROT", "N6");
  const struct {
    const char* what;
    std::function<void(FakeFileSystem&)> arrange;
  } cases[] = {
      {"not created", [](FakeFileSystem& f) { f.create_error["REGISTER.Lod.new"] = ENOSPC; }},
      {"disk full", [](FakeFileSystem& f) { f.max_file_size = 3 * FormRecordLength + 7; }},
      {"rename refused", [](FakeFileSystem& f) { f.rename_error["REGISTER.Lod.new"] = EIO; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(fake.files);
    EXPECT_EQ(Menu(keys::F3, Entry), "Error Dumping File");
    fake.files.create_error.clear();
    fake.files.rename_error.clear();
    fake.files.max_file_size = -1;
    EXPECT_EQ(Lod(), previous);
    EXPECT_FALSE(fake.files.Exists("REGISTER.Lod.new"));
    EXPECT_EQ(fake.files.OpenHandles(), 3);
  }
  // The next dump replaces it whole.
  EXPECT_EQ(Menu(keys::F3, Entry), MenuPrompt);
  EXPECT_EQ(Lod().size(), 6u * FormRecordLength);
  EXPECT_EQ(std::vector<uint8_t>(Lod().begin(), Lod().begin() + previous.size()), previous);
  EXPECT_FALSE(fake.files.Exists("REGISTER.Lod.new"));
}

// A deleted chain that leaves the file or runs in a circle is a damaged data
// file: the rebuild and the dump stop the program with the engine's report
// (error 1006, for the slot that holds the bad link, 0 for the header)
// instead of walking on, and the dump leaves an older REGISTER.Lod as it was.
struct DamageCase {
  const char* what;
  int32_t first_free;  // 0: keep the header's
  int32_t link;        // written into the deleted slot 2
  Key choice;
  RecordNumber reported;
};

void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.what;
}

class DamagedChainTest : public UtilitiesTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedChainTest, EndsInTheFatalReport) {
  const DamageCase& c = GetParam();
  AddFive();
  Delete("02");
  ASSERT_EQ(app.database.data().first_free, 2);
  std::vector<uint8_t>& data = fake.files.Contents("REGISTER.DAT");
  EncodeChainLink(c.link, &data[SlotOffset(2, FormRecordLength)]);
  if (c.first_free != 0) app.database.data().first_free = c.first_free;
  Lod().assign(10, 'x');
  std::vector<uint8_t> old_lod = Lod();

  GoTo(Entry);
  Queue(keys::F10);
  GoTo(Entry);
  Queue(c.choice);
  Press(key::Enter);  // the key that the error report waits for
  EXPECT_THROW(RunCycle(app), ProgramStopped);
  EXPECT_EQ(Engine().error_code, engine_error::DamagedFile);
  ASSERT_TRUE(fake.files.Exists("VACCESS.ERR"));
  const std::vector<uint8_t>& log = fake.files.Contents("VACCESS.ERR");
  EXPECT_NE(std::string(log.begin(), log.end())
                .find("\r\nRecord: " + std::to_string(c.reported) + "\r\n"),
            std::string::npos);
  EXPECT_EQ(Lod(), old_lod);
}

const DamageCase DamageCases[] = {
    {"link past the end, rebuild", 0, 40, keys::F1, 2},
    {"link past the end, dump", 0, 40, keys::F3, 2},
    {"link to the header slot", 0, 0, keys::F1, 2},
    {"negative link", 0, -7, keys::F3, 2},
    {"chain in a circle, rebuild", 0, 2, keys::F1, 2},
    {"chain in a circle, dump", 0, 2, keys::F3, 2},
    {"header points past the end", 77, -1, keys::F1, 0},
};

INSTANTIATE_TEST_SUITE_P(Chain, DamagedChainTest, ::testing::ValuesIn(DamageCases),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// A clock that moves on by a tenth of a second at every reading, and a
// terminal that keeps what line 25 showed at every refresh.
class SteppingClock : public FakeClock {
 public:
  TimeOfDay Now() override {
    TimeOfDay now = time;
    int hundredths = ((time.hour * 60 + time.minute) * 60 + time.second) * 100 + time.hundredths;
    hundredths = (hundredths + 10) % (24 * 60 * 60 * 100);
    time = {hundredths / 360000, hundredths / 6000 % 60, hundredths / 100 % 60, hundredths % 100};
    return now;
  }
};

class LineRecorder : public Display {
 public:
  void Show(const Console& console) override { lines.push_back(ScreenLine(console, 25)); }
  std::vector<std::string> lines;
};

class ProgressTest : public UtilitiesTest {
 protected:
  void UseSteppingClock() {
    platform().clock = &clock;
    platform().display = &display;
  }
  // Lines shown that begin with the label, as (done, total).
  std::vector<std::pair<long, long>> Counts(const std::string& label) {
    std::vector<std::pair<long, long>> counts;
    for (const std::string& line : display.lines) {
      if (line.rfind(label + ": ", 0) != 0) continue;
      long done = 0, total = 0;
      EXPECT_EQ(std::sscanf(line.c_str() + label.size() + 2, "%ld of %ld", &done, &total), 2);
      // The count stands alone on the line, blanks up to column 79.
      std::string text = label + ": " + std::to_string(done) + " of " + std::to_string(total);
      text.resize(79, ' ');
      EXPECT_EQ(line.substr(0, 79), text);
      counts.emplace_back(done, total);
    }
    return counts;
  }
  void ExpectCounting(const std::string& label, long total) {
    SCOPED_TRACE(label);
    std::vector<std::pair<long, long>> counts = Counts(label);
    ASSERT_GE(counts.size(), 2u);
    for (size_t i = 0; i < counts.size(); ++i) {
      EXPECT_EQ(counts[i].second, total);
      EXPECT_LE(counts[i].first, total);
      if (i > 0) {
        EXPECT_GT(counts[i].first, counts[i - 1].first);
      }
    }
  }
  SteppingClock clock;
  LineRecorder display;
};

struct LongWorkCase {
  const char* label;
  std::function<void(FormApp&)> run;
  const char* message;  // message_line afterwards
};

// Each long utility shows its count on line 25 while it works and leaves
// line 25, its colours and message_line as they were.
TEST_F(ProgressTest, LongWorkShowsItsCountAndPutsLine25Back) {
  StoreRecords(2000);
  ASSERT_EQ(Menu(keys::F3, Entry), MenuPrompt);  // a REGISTER.Lod of 2000 records
  const LongWorkCase cases[] = {
      {"Rebuilding index", [](FormApp& a) { RebuildIndex(a, field::Title); }, MenuPrompt.c_str()},
      {"Dumping data", [](FormApp& a) { DumpData(a); }, MenuPrompt.c_str()},
      {"Loading data", [](FormApp& a) { LoadData(a); }, "Cursor not on Index Field"},
  };
  UseSteppingClock();
  Console& console = fake.console;
  for (const LongWorkCase& c : cases) {
    SCOPED_TRACE(c.label);
    display.lines.clear();
    console.SetTextColour(2);
    console.GotoXY(1, 25);
    console.Write("BEFORE THE WORK");
    console.SetTextColour(14);
    console.GotoXY(30, 7);
    std::string line25 = ScreenText(console, 25);
    std::string colours25 = ScreenColours(console, 25, 1, 80);
    app.message_line.Assign(MenuPrompt.c_str());

    c.run(app);

    long total = RecordFileSize(app.database.data()) - 1;
    ExpectCounting(c.label, std::string(c.label) == "Loading data" ? 2000 : total);
    EXPECT_EQ(Message(), c.message);
    EXPECT_EQ(ScreenText(console, 25), line25);
    EXPECT_EQ(ScreenColours(console, 25, 1, 80), colours25);
    EXPECT_EQ(console.TextColour(), 14);
    EXPECT_EQ(console.CursorColumn(), 30);
    EXPECT_EQ(console.CursorLine(), 7);
    ASSERT_FALSE(display.lines.empty());
    EXPECT_EQ(display.lines.back(), line25);  // the terminal saw the line put back
  }
  EXPECT_EQ(RecordFileSize(app.database.data()), 4001);
}

TEST_F(ProgressTest, ShortWorkShowsNothing) {
  StoreRecords(2000);
  platform().display = &display;  // the fixed clock never moves
  EXPECT_EQ(Menu(keys::F1, Entry), MenuPrompt);
  EXPECT_TRUE(display.lines.empty());
}

TEST_F(ProgressTest, ShownOnlyAfterAMomentAndAcrossMidnight) {
  const struct {
    TimeOfDay start;
    int steps_of_a_tenth;  // clock readings before the count is checked
    bool shown;
  } cases[] = {
      {{9, 0, 0, 0}, 1, false},      // 0.1 s
      {{9, 0, 0, 0}, 2, false},      // 0.2 s
      {{9, 0, 0, 0}, 3, true},       // 0.3 s
      {{23, 59, 59, 90}, 4, true},   // 0.4 s, over midnight
      {{23, 59, 59, 95}, 1, false},  // 0.1 s, over midnight
  };
  UseSteppingClock();
  for (const auto& c : cases) {
    display.lines.clear();
    clock.time = c.start;
    WorkProgress progress(app, "Working", 1000);  // reads the clock once
    for (int i = 1; i < c.steps_of_a_tenth; ++i) clock.Now();
    for (int done = 1; done <= WorkProgress::ClockInterval; ++done) progress.Advance(done);
    EXPECT_EQ(progress.Shown(), c.shown);
    EXPECT_EQ(!display.lines.empty(), c.shown);
    if (c.shown) {
      std::string text = "Working: " + std::to_string(WorkProgress::ClockInterval) + " of 1000";
      EXPECT_EQ(display.lines.back().substr(0, text.size()), text);
    }
    progress.Finish();
  }
}

}  // namespace
}  // namespace regform
