// Record files: the bytes on disk, the deleted chain, and every fatal path.
#include "engine/record_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "platform/forwarding_files.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/file_images.h"

namespace regform {
namespace {

constexpr uint16_t DataLength = 1396;

Bytes RecordImage(uint8_t fill, uint16_t length = DataLength) {
  return Bytes(length, fill);
}

Bytes Slot(const Bytes& file, int32_t n, uint16_t length = DataLength) {
  return Bytes(file.begin() + SlotOffset(n, length), file.begin() + SlotOffset(n + 1, length));
}

Bytes Concat(std::initializer_list<Bytes> slots) {
  Bytes all;
  for (const Bytes& slot : slots) all.insert(all.end(), slot.begin(), slot.end());
  return all;
}

class RecordFileTest : public EngineFixture {
 public:
  void Create(const char* name = "REGISTER.DAT", uint16_t length = DataLength) {
    CreateRecordFile(file, FileName(name).Raw(), length);
  }
  void Open(const char* name = "REGISTER.DAT", uint16_t length = DataLength) {
    OpenRecordFile(file, FileName(name).Raw(), length);
  }
  RecordNumber Insert(uint8_t fill) {
    const Bytes record = RecordImage(fill, file.record_length);
    RecordNumber n = 0;
    InsertRecord(file, n, record.data());
    return n;
  }
  Bytes& Disk() { return FileBytes("REGISTER.DAT"); }

  RecordFile file;
};

TEST_F(RecordFileTest, NewFileIsOneHeaderSlot) {
  // Open, else create: the failed open leaves LastOpOk false and its code
  // behind, and the create must clear both.
  Open();
  ASSERT_FALSE(LastOpOk());
  ASSERT_NE(EngineErrorCode(), 0);
  const FatalStop stop = RunToFatal([&] { Create(); });
  ASSERT_FALSE(stop.stopped);
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(EngineErrorCode(), 0);
  EXPECT_EQ(RecordFileSize(file), 1);
  const Bytes expected = HeaderSlot(-1, 0, 0, DataLength);
  EXPECT_EQ(Disk(), expected);
  // FF FF FF FF, eight zeros, 74 05, then zeros.
  const Bytes head(Disk().begin(), Disk().begin() + 14);
  EXPECT_EQ(head, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x74, 0x05}));
}

TEST_F(RecordFileTest, CreateReplacesAnExistingFile) {
  Disk() = Bytes(5000, 0xEE);
  Create();
  EXPECT_EQ(Disk(), HeaderSlot(-1, 0, 0, DataLength));
}

TEST_F(RecordFileTest, InsertsAppendAndRemovalsChainLastInFirstOut) {
  Create();
  EXPECT_EQ(Insert('A'), 1);
  EXPECT_EQ(Insert('B'), 2);
  EXPECT_EQ(Insert('C'), 3);
  EXPECT_EQ(RecordFileSize(file), 4);
  EXPECT_EQ(Disk(), Concat({HeaderSlot(-1, 0, 0, DataLength), RecordImage('A'), RecordImage('B'),
                            RecordImage('C')}));

  RemoveRecord(file, 2);
  RemoveRecord(file, 3);
  EXPECT_EQ(file.first_free, 3);
  EXPECT_EQ(file.free_count, 2);
  EXPECT_EQ(RecordFileSize(file), 4);  // removal does not shrink the file
  // The header on disk still shows the last header write; the slots are
  // written at once, each with its link and nothing of the old record.
  EXPECT_EQ(Disk(), Concat({HeaderSlot(-1, 0, 0, DataLength), RecordImage('A'),
                            DeletedSlot(-1, DataLength), DeletedSlot(2, DataLength)}));

  EXPECT_EQ(Insert('D'), 3);
  EXPECT_EQ(file.first_free, 2);
  EXPECT_EQ(file.free_count, 1);
  EXPECT_EQ(Insert('E'), 2);
  EXPECT_EQ(file.first_free, -1);
  EXPECT_EQ(file.free_count, 0);
  EXPECT_EQ(Insert('F'), 4);
  EXPECT_EQ(RecordFileSize(file), 5);
  EXPECT_EQ(Disk(), Concat({HeaderSlot(-1, 0, 0, DataLength), RecordImage('A'), RecordImage('E'),
                            RecordImage('D'), RecordImage('F')}));
}

// An append goes to the end whatever the chain holds, and leaves the chain
// and every slot before it as they were; a discarded file keeps the header
// of its last header write.
TEST_F(RecordFileTest, AppendsGoToTheEndAndADiscardWritesNothing) {
  Create();
  Insert('A');
  Insert('B');
  RemoveRecord(file, 1);
  FlushRecordFile(file);
  const Bytes before = Disk();
  RecordNumber n = 0;
  AppendRecord(file, n, RecordImage('C').data());
  EXPECT_EQ(n, 3);
  AppendRecord(file, n, RecordImage('D').data());
  EXPECT_EQ(n, 4);
  EXPECT_EQ(file.first_free, 1);
  EXPECT_EQ(file.free_count, 1);
  EXPECT_EQ(RecordFileSize(file), 5);
  EXPECT_EQ(Disk(), Concat({before, RecordImage('C'), RecordImage('D')}));

  RemoveRecord(file, 2);  // the header in memory changes, the one on disk not
  const Bytes discarded = Disk();
  DiscardRecordFile(file);
  EXPECT_EQ(file.file.handle, NoFile);
  EXPECT_EQ(platform.files.OpenHandles(), 0);
  EXPECT_EQ(Disk(), discarded);
  EXPECT_EQ(HeaderOf(Disk()).first_free, 1);
}

// Whatever the work buffer held last must not reach a removed slot.
TEST_F(RecordFileTest, RemovedSlotHoldsOnlyTheLinkAndZeros) {
  Create();
  Insert('A');
  Insert('B');
  std::memset(Engine().work_buffer, 0xAA, EngineWorkBufferSize);
  RemoveRecord(file, 1);
  EXPECT_EQ(Slot(Disk(), 1), DeletedSlot(-1, DataLength));
  std::memset(Engine().work_buffer, 0x55, EngineWorkBufferSize);
  RemoveRecord(file, 2);
  EXPECT_EQ(Slot(Disk(), 2), DeletedSlot(1, DataLength));
}

TEST_F(RecordFileTest, HeaderReachesDiskOnlyAtFlushAndClose) {
  Create();
  Insert('A');
  Insert('B');
  Insert('C');
  RemoveRecord(file, 2);
  file.root_page = 0x01020304;
  EXPECT_EQ(Slot(Disk(), 0), HeaderSlot(-1, 0, 0, DataLength));

  const int commits = platform.files.commits;
  FlushRecordFile(file);
  EXPECT_EQ(platform.files.commits, commits + 1);
  const Bytes flushed = HeaderSlot(2, 1, 0x01020304, DataLength);
  EXPECT_EQ(Slot(Disk(), 0), flushed);
  EXPECT_EQ(Disk()[8], 0x04);  // little-endian
  EXPECT_EQ(Disk()[11], 0x01);

  RemoveRecord(file, 3);
  EXPECT_EQ(Slot(Disk(), 0), flushed);
  CloseRecordFile(file);
  EXPECT_EQ(Slot(Disk(), 0), HeaderSlot(3, 2, 0x01020304, DataLength));
  EXPECT_EQ(platform.files.OpenHandles(), 0);
}

TEST_F(RecordFileTest, OpenLoadsTheHeaderAndCountsWholeSlots) {
  Create();
  Insert('A');
  Insert('B');
  RemoveRecord(file, 1);
  CloseRecordFile(file);
  Disk().resize(Disk().size() + 100, 0x33);  // a partial slot at the end

  Open();
  EXPECT_TRUE(LastOpOk());
  EXPECT_EQ(file.first_free, 1);
  EXPECT_EQ(file.free_count, 1);
  EXPECT_EQ(file.record_length, DataLength);
  EXPECT_EQ(RecordFileSize(file), 3);
  EXPECT_EQ(Insert('C'), 1);
  EXPECT_EQ(Insert('D'), 3);
  Bytes record(DataLength);
  ReadRecord(file, 2, record.data());
  EXPECT_EQ(record, RecordImage('B'));
}

TEST_F(RecordFileTest, NamesAreCaseBlind) {
  Create("Register.Dat");
  Insert('A');
  CloseRecordFile(file);
  Open("register.dat");
  ASSERT_TRUE(LastOpOk());
  EXPECT_EQ(RecordFileSize(file), 2);
  EXPECT_EQ(platform.files.Names().size(), 1u);
  // The report quotes the name as the caller gave it.
  const FatalStop stop = RunToFatal([&] {
    Bytes record(DataLength);
    ReadRecord(file, 2, record.data());
  });
  EXPECT_EQ(stop.error_code, engine_error::ShortRead);
  EXPECT_EQ(stop.file, "register.dat");
}

TEST_F(RecordFileTest, OpeningAMissingFileFailsQuietly) {
  Open("NOSUCH.DAT");
  EXPECT_FALSE(LastOpOk());
  EXPECT_NE(EngineErrorCode(), 0);
  EXPECT_FALSE(platform.files.Exists("NOSUCH.DAT"));
  EXPECT_EQ(fatal_error.reports, 0);
}

TEST_F(RecordFileTest, CreateThatTheSystemRefusesFailsQuietly) {
  platform.files.create_error["REGISTER.DAT"] = EACCES;
  Create();
  EXPECT_FALSE(LastOpOk());
  EXPECT_EQ(EngineErrorCode(), 0);
  EXPECT_FALSE(platform.files.Exists("REGISTER.DAT"));
  EXPECT_EQ(platform.files.OpenHandles(), 0);
  EXPECT_EQ(fatal_error.reports, 0);
}

// Record numbers and slot counts are full 32-bit values.
TEST_F(RecordFileTest, SlotsBeyondSixteenBits) {
  Create("SMALL.DAT", 14);
  const RecordNumber far_slot = 70000;
  const Bytes record = RecordImage('Z', 14);
  WriteRecord(file, far_slot, record.data());
  const Bytes& disk = FileBytes("SMALL.DAT");
  ASSERT_EQ(disk.size(), 14u * (far_slot + 1));
  EXPECT_EQ(Bytes(disk.end() - 14, disk.end()), record);
  CloseRecordFile(file);
  Open("SMALL.DAT", 14);
  EXPECT_EQ(RecordFileSize(file), far_slot + 1);
  EXPECT_EQ(Insert('Y'), far_slot + 1);
}

TEST_F(RecordFileTest, NameIsCutTo66Characters) {
  const std::string long_name(70, 'N');
  Create(long_name.c_str());
  ASSERT_TRUE(LastOpOk());
  EXPECT_TRUE(platform.files.Exists(std::string(66, 'N')));
  const FatalStop stop = RunToFatal([&] {
    Bytes record(DataLength);
    ReadRecord(file, 1, record.data());
  });
  EXPECT_EQ(stop.file, std::string(66, 'N'));
}

// A file system that passes everything to the fake but can make a read,
// seek, commit or close fail with a chosen error number, or report another
// length.
class FailingFileSystem : public ForwardingFileSystem {
 public:
  explicit FailingFileSystem(FakeFileSystem& inner) : ForwardingFileSystem(inner) {}
  size_t Read(FileHandle handle, void* buffer, size_t size, int* error) override {
    if (read_error == 0) return ForwardingFileSystem::Read(handle, buffer, size, error);
    *error = read_error;
    return 0;
  }
  int Seek(FileHandle handle, int64_t offset) override {
    return seek_error != 0 ? seek_error : ForwardingFileSystem::Seek(handle, offset);
  }
  int64_t Length(FileHandle handle, int* error) override {
    const int64_t length = ForwardingFileSystem::Length(handle, error);
    return reported_length >= 0 ? reported_length : length;
  }
  int Commit(FileHandle handle) override {
    return commit_error != 0 ? commit_error : ForwardingFileSystem::Commit(handle);
  }
  int Close(FileHandle handle) override {
    return close_error != 0 ? close_error : ForwardingFileSystem::Close(handle);
  }

  int read_error = 0;
  int seek_error = 0;
  int commit_error = 0;
  int close_error = 0;
  // When 0 or more, the length every Length call reports instead of the real
  // one, as for a sparse file far longer than the fake holds.
  int64_t reported_length = -1;
};

// Counts the writes that reach the file system.
class CountingWrites : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  size_t Write(FileHandle handle, const void* buffer, size_t size, int* error) override {
    ++writes;
    return ForwardingFileSystem::Write(handle, buffer, size, error);
  }
  int writes = 0;
};

// Records stored together leave the bytes that storing them one by one
// leaves. Inserted: deleted slots first, most recently removed first, then
// the rest at the end of the file, written with one transfer. Appended:
// every one at the end of the file, the deleted chain as it was, all
// written with one transfer.
TEST_F(RecordFileTest, RecordsStoredTogetherGoWhereOneByOneWouldPutThem) {
  using Store = void (*)(RecordFile&, RecordNumber&, const void*);
  using StoreAll = void (*)(RecordFile&, const void*, int, RecordNumber&);
  const struct {
    const char* what;
    Store one;
    StoreAll together;
    int writes;  // of the records stored together
    RecordNumber last;
    Bytes disk;
  } cases[] = {
      {"inserted", InsertRecord, InsertRecords, 3, 7,
       Concat({HeaderSlot(-1, 0, 0, DataLength), RecordImage('A'), RecordImage('f'),
               RecordImage('C'), RecordImage('e'), RecordImage('g'), RecordImage('h'),
               RecordImage('i')})},
      {"appended", AppendRecord, AppendRecords, 1, 9,
       Concat({HeaderSlot(4, 2, 0, DataLength), RecordImage('A'), DeletedSlot(-1, DataLength),
               RecordImage('C'), DeletedSlot(2, DataLength), RecordImage('e'), RecordImage('f'),
               RecordImage('g'), RecordImage('h'), RecordImage('i')})},
  };
  CountingWrites counting(platform.files);
  for (const auto& c : cases) {
    for (bool together : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (together ? ", together" : ", one by one"));
      StartEngine(counting, platform.heap, fatal_error);
      platform.files.Remove("REGISTER.DAT");
      Create();
      for (uint8_t fill : {'A', 'B', 'C', 'D'}) Insert(fill);
      RemoveRecord(file, 2);
      RemoveRecord(file, 4);
      const Bytes records = Concat({RecordImage('e'), RecordImage('f'), RecordImage('g'),
                                    RecordImage('h'), RecordImage('i')});
      counting.writes = 0;
      RecordNumber last = 0;
      if (together) {
        c.together(file, records.data(), 5, last);
        EXPECT_EQ(counting.writes, c.writes);
      } else {
        for (int i = 0; i < 5; ++i) c.one(file, last, &records[i * DataLength]);
      }
      EXPECT_EQ(last, c.last);
      CloseRecordFile(file);
      EXPECT_EQ(Disk(), c.disk);
    }
  }
}

class FatalSetup : public RecordFileTest {
 public:
  FatalSetup() : failing(platform.files) { StartEngine(failing, platform.heap, fatal_error); }

  // A data file of three records, closed.
  void ThreeRecords() {
    Create();
    Insert('A');
    Insert('B');
    Insert('C');
    CloseRecordFile(file);
  }
  // A data file whose header on disk reads first_free and free_count.
  void HeaderSays(int32_t first_free, int32_t free_count) {
    ThreeRecords();
    PutInt32(Disk(), HeaderFirstFreeAt, first_free);
    PutInt32(Disk(), HeaderFreeCountAt, free_count);
  }

  FailingFileSystem failing;
};

struct FatalCase {
  const char* label;
  std::function<void(FatalSetup&)> setup;
  std::function<void(FatalSetup&)> fatal_step;
  uint16_t code;
  RecordNumber record;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.label;
}

// Writes the chain link of data slot n.
void SetLink(Bytes& file, int32_t n, int32_t link) {
  EncodeChainLink(link, &file[SlotOffset(n, DataLength)]);
}

void Read(FatalSetup& t, RecordNumber n) {
  Bytes record(DataLength);
  ReadRecord(t.file, n, record.data());
}

const FatalCase fatal_cases[] = {
    {"CreateWithRecordLength13", [](auto&) {}, [](auto& t) { t.Create("REGISTER.DAT", 13); },
     engine_error::RecordTooShort, 0},
    {"CreateWithRecordLength1845", [](auto&) {}, [](auto& t) { t.Create("REGISTER.DAT", 1845); },
     engine_error::RecordTooLong, 0},
    {"OpenWithRecordLength13", [](auto& t) { t.ThreeRecords(); },
     [](auto& t) { t.Open("REGISTER.DAT", 13); }, engine_error::RecordTooShort, 0},
    {"OpenWithRecordLength1845", [](auto& t) { t.ThreeRecords(); },
     [](auto& t) { t.Open("REGISTER.DAT", 1845); }, engine_error::RecordTooLong, 0},
    {"OpenWithAnotherRecordLength",
     [](auto& t) {
       t.Disk() = HeaderSlot(-1, 0, 0, 1000);
       t.Disk().resize(1500, 0);
     },
     [](auto& t) { t.Open(); }, engine_error::RecordLengthMismatch, 0},
    // The chain fields of a header of another slot size mean nothing here.
    {"OpenWithAnotherRecordLengthAndAFarLink",
     [](auto& t) {
       t.Disk() = HeaderSlot(99, 7, 0, 1000);
       t.Disk().resize(1500, 0);
     },
     [](auto& t) { t.Open(); }, engine_error::RecordLengthMismatch, 0},
    {"OpenFileShorterThanOneSlot", [](auto& t) { t.Disk() = HeaderSlot(-1, 0, 0, 1000); },
     [](auto& t) { t.Open(); }, engine_error::ShortRead, 0},
    {"ReadOnePastTheEnd", [](auto& t) { t.ThreeRecords(), t.Open(); },
     [](auto& t) { Read(t, RecordFileSize(t.file)); }, engine_error::ShortRead, 4},
    {"WriteThatCannotComplete",
     [](auto& t) {
       t.Create();
       t.Insert('A');
       t.platform.files.max_file_size = 2 * DataLength + 100;
     },
     [](auto& t) { t.Insert('B'); }, engine_error::ShortWrite, 2},
    // Records stored together: reported for the first slot left unfilled.
    {"RunOfRecordsThatCannotComplete",
     [](auto& t) {
       t.Create();
       t.Insert('A');
       t.platform.files.max_file_size = 4 * DataLength + 100;
     },
     [](auto& t) {
       const Bytes records = Concat({RecordImage('B'), RecordImage('C'), RecordImage('D')});
       RecordNumber last = 0;
       InsertRecords(t.file, records.data(), 3, last);
     },
     engine_error::ShortWrite, 4},
    {"SeekFails", [](auto& t) { t.ThreeRecords(), t.Open(), t.failing.seek_error = EIO; },
     [](auto& t) { Read(t, 2); }, EIO, 2},
    {"CommitFails", [](auto& t) { t.ThreeRecords(), t.Open(), t.failing.commit_error = ENOSPC; },
     [](auto& t) { FlushRecordFile(t.file); }, ENOSPC, 0},
    {"CloseFails", [](auto& t) { t.ThreeRecords(), t.Open(), t.failing.close_error = EIO; },
     [](auto& t) { CloseRecordFile(t.file); }, EIO, 0},
    {"HeaderLinkIntoTheHeader", [](auto& t) { t.HeaderSays(0, 1); }, [](auto& t) { t.Open(); },
     engine_error::DamagedFile, 0},
    {"HeaderLinkPastTheEnd", [](auto& t) { t.HeaderSays(4, 1); }, [](auto& t) { t.Open(); },
     engine_error::DamagedFile, 0},
    {"HeaderLinkBelowMinusOne", [](auto& t) { t.HeaderSays(-2, 1); }, [](auto& t) { t.Open(); },
     engine_error::DamagedFile, 0},
    {"HeaderCountNegative", [](auto& t) { t.HeaderSays(-1, -1); }, [](auto& t) { t.Open(); },
     engine_error::DamagedFile, 0},
    {"HeaderCountAboveTheSlots", [](auto& t) { t.HeaderSays(2, 4); }, [](auto& t) { t.Open(); },
     engine_error::DamagedFile, 0},
    // The chain is followed once when the file is opened, so a bad link is
    // found before any slot can be handed out twice or the header overwritten.
    {"ChainLinkPastTheEnd",
     [](auto& t) {
       t.HeaderSays(2, 1);
       SetLink(t.Disk(), 2, 7);
     },
     [](auto& t) { t.Open(); }, engine_error::DamagedFile, 2},
    {"ChainLinkIntoTheHeader",
     [](auto& t) {
       t.HeaderSays(3, 2);
       SetLink(t.Disk(), 3, 0);
     },
     [](auto& t) { t.Open(); }, engine_error::DamagedFile, 3},
    {"ChainThatLoops",
     [](auto& t) {
       t.HeaderSays(2, 2);
       SetLink(t.Disk(), 2, 2);
     },
     [](auto& t) { t.Open(); }, engine_error::DamagedFile, 0},
    // Record numbers are 32-bit: a file of more slots cannot be addressed.
    {"FileOfMoreSlotsThanRecordNumbersReach",
     [](auto& t) {
       t.ThreeRecords();
       t.failing.reported_length = (int64_t{INT32_MAX} + 1) * DataLength;
     },
     [](auto& t) { t.Open(); }, engine_error::DamagedFile, 0},
    {"ChainShorterThanItsCount",
     [](auto& t) {
       t.HeaderSays(2, 2);
       SetLink(t.Disk(), 2, -1);
     },
     [](auto& t) { t.Open(); }, engine_error::DamagedFile, 0},
};

class RecordFileFatalTest : public FatalSetup, public ::testing::WithParamInterface<FatalCase> {};

TEST_P(RecordFileFatalTest, ReachesTheReportWithCodeAndSlot) {
  const FatalCase& c = GetParam();
  c.setup(*this);
  const Bytes before = platform.files.Exists("REGISTER.DAT") ? Disk() : Bytes{};
  const FatalStop stop = RunToFatal([&] { c.fatal_step(*this); });
  ASSERT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, c.code);
  EXPECT_EQ(stop.file, "REGISTER.DAT");
  EXPECT_EQ(stop.record, c.record);
  if (c.code == engine_error::DamagedFile || c.code == engine_error::RecordLengthMismatch) {
    EXPECT_EQ(Disk(), before) << "nothing may be written to a damaged or mismatched file";
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RecordFileFatalTest, ::testing::ValuesIn(fatal_cases),
                         [](const ::testing::TestParamInfo<FatalCase>& info) {
                           return std::string(info.param.label);
                         });

// A file of exactly INT32_MAX whole slots opens, but its next slot would be
// one that 32-bit record numbers can no longer count: the insert ends in the
// report for that slot before anything is written, and the count stays.
TEST_F(FatalSetup, NoSlotIsAddedPastTheLastThatRecordNumbersCount) {
  ThreeRecords();
  const Bytes before = Disk();
  failing.reported_length = int64_t{INT32_MAX} * DataLength + (DataLength - 1);
  platform.files.max_file_size = static_cast<int64_t>(before.size());  // no huge write lands
  Open();
  ASSERT_TRUE(LastOpOk());
  ASSERT_EQ(RecordFileSize(file), INT32_MAX);
  const FatalStop stop = RunToFatal([&] { Insert('X'); });
  ASSERT_TRUE(stop.stopped);
  EXPECT_EQ(stop.error_code, engine_error::ShortWrite);
  EXPECT_EQ(stop.file, "REGISTER.DAT");
  EXPECT_EQ(stop.record, INT32_MAX);
  EXPECT_EQ(RecordFileSize(file), INT32_MAX);
  EXPECT_EQ(Disk(), before);
}

// A read or write cut short keeps the system's error that came with it
// beside code 100 or 101, for the report to print: ENOSPC from a full disk,
// the read's own error, none at the end of the file. Each stop follows the
// one before in the same engine, so a kept error cannot outlive its stop.
TEST_F(FatalSetup, AShortTransferKeepsTheSystemsError) {
  struct Case {
    const char* label;
    std::function<void()> step;
    uint16_t code;
    int transfer_error;
  };
  const Bytes run = Concat({RecordImage('C'), RecordImage('D')});
  const Case cases[] = {
      {"a slot on a full disk", [&] { Insert('B'); }, engine_error::ShortWrite, ENOSPC},
      {"past the end", [&] { Read(*this, 9); }, engine_error::ShortRead, 0},
      {"a run on a full disk",
       [&] {
         RecordNumber last = 0;
         InsertRecords(file, run.data(), 2, last);
       },
       engine_error::ShortWrite, ENOSPC},
      {"a read that fails", [&] { failing.read_error = EIO, Read(*this, 1); },
       engine_error::ShortRead, EIO},
      {"the last slot record numbers count",
       [&] {
         failing.read_error = 0;
         failing.reported_length = int64_t{INT32_MAX} * DataLength;
         Open();
         Insert('X');
       },
       engine_error::ShortWrite, 0},
  };
  Create();
  Insert('A');
  platform.files.max_file_size = 2 * DataLength + 100;
  for (const Case& c : cases) {
    const FatalStop stop = RunToFatal(c.step);
    ASSERT_TRUE(stop.stopped) << c.label;
    EXPECT_EQ(stop.error_code, c.code) << c.label;
    EXPECT_EQ(stop.transfer_error, c.transfer_error) << c.label;
  }
}

// Creating with a bad length leaves the empty file that was made before the
// check.
TEST_F(RecordFileTest, CreateWithBadLengthLeavesAnEmptyFile) {
  const FatalStop stop = RunToFatal([&] { Create("REGISTER.DAT", 13); });
  EXPECT_EQ(stop.error_code, engine_error::RecordTooShort);
  ASSERT_TRUE(platform.files.Exists("REGISTER.DAT"));
  EXPECT_TRUE(Disk().empty());
}

}  // namespace
}  // namespace regform
