// An import is whole or leaves nothing: every file operation of an import
// fails once, in turn (an error, or a short transfer); the import is then
// cut back as regimport does after the engine's fatal error
// (RegisterDatabase::CutBack). REGISTER.DAT must hold exactly the bytes it
// held before (its deleted slots untouched and still on the chain), the
// database must be sound and hold the records it held, and the same import
// run again must add each of its records once.
#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "check/database_check.h"
#include "platform/testing/fault_injecting_files.h"
#include "register/record_csv.h"
#include "tests/support/form_driver.h"

namespace regform {
namespace {

// Rows of CSV; enough of them that both indexes split their pages and the
// records go in several batches.
std::string Rows(int first, int count) {
  std::string text = "entry,title\r\n";
  for (int i = first; i < first + count; ++i) {
    text += std::to_string(10 + i % 90) + ",Imported title " + std::to_string(i) + "\r\n";
  }
  return text;
}

// Fifty records, two of them deleted again (the chain holds slots 30, 7).
const FileSet& Before() {
  static const FileSet files = [] {
    FakePlatform fake;
    RecordingFatalError fatal_error;
    StartEngine(fake.files, fake.heap, fatal_error);
    auto database = std::make_unique<RegisterDatabase>();
    EXPECT_EQ(database->Open(OpenMode::CreateIfAbsent).status, OpenStatus::Opened);
    AddCsvRecords(*database, Rows(0, 50), OutsideCharacters::Refuse);
    database->Delete(7);
    database->Delete(30);
    database->Flush();
    database->Close();
    FileSet set;
    for (const std::string& name : fake.files.Names()) set[name] = fake.files.Contents(name);
    return set;
  }();
  return files;
}

struct ImportRun {
  FakePlatform fake;
  FaultInjectingFiles faults{fake.files};
  RecordingFatalError fatal_error;
  std::unique_ptr<RegisterDatabase> database = std::make_unique<RegisterDatabase>();
  explicit ImportRun(const FileSet& files) {
    for (const auto& [name, bytes] : files) fake.files.Contents(name) = bytes;
    StartEngine(faults, fake.heap, fatal_error);
    EXPECT_EQ(database->Open(OpenMode::CreateIfAbsent).status, OpenStatus::Opened);
  }
};

TEST(ImportCutBack, EveryFailedOperationOfAnImportIsUndoneWhole) {
  const std::string imported = Rows(100, 200);
  const std::vector<RecordKeys> records_before = [] {
    FakePlatform fake;
    for (const auto& [name, bytes] : Before()) fake.files.Contents(name) = bytes;
    return LiveRecords(fake.files);
  }();
  ASSERT_EQ(records_before.size(), 48u);
  int64_t operations = 0;
  {
    ImportRun whole(Before());
    whole.faults.CountOnly();
    EXPECT_EQ(AddCsvRecords(*whole.database, imported, OutsideCharacters::Refuse), 200);
    operations = whole.faults.operations();
  }
  ASSERT_GT(operations, 0);
  int data_writes_failed = 0;  // the records go in batches: one write each, and the header's
  for (int64_t n = 1; n <= operations; ++n) {
    for (const FaultKind kind : {FaultKind::Error, FaultKind::ShortTransfer}) {
      const std::string where =
          "operation " + std::to_string(n) + (kind == FaultKind::Error ? " error" : " short");
      ImportRun run(Before());
      const RecordNumber slot_count = run.database->SlotCount();
      run.faults.FailAt(n, kind, ENOSPC);
      bool stopped = false;
      try {
        AddCsvRecords(*run.database, imported, OutsideCharacters::Refuse);
      } catch (const EngineStopped&) {
        stopped = true;
      }
      ASSERT_TRUE(stopped) << where;
      const InjectedFault& fault = run.faults.fault();
      if (fault.operation == FileOperation::Write && fault.name == DataFileName &&
          kind == FaultKind::Error) {
        ++data_writes_failed;
      }
      RegisterRecord record;
      RecordNumber number = 0;
      ASSERT_EQ(run.database->CutBack(slot_count, record, number), 0) << where;
      EXPECT_EQ(run.fake.files.Contents(DataFileName), Before().at(DataFileName)) << where;
      EXPECT_TRUE(ScanDatabase(run.fake.files).findings.empty()) << where;
      EXPECT_EQ(LiveRecords(run.fake.files), records_before) << where;

      EXPECT_EQ(AddCsvRecords(*run.database, imported, OutsideCharacters::Refuse), 200) << where;
      run.database->Close();
      EXPECT_EQ(run.fake.files.OpenHandles(), 0) << where;
      const DatabaseScan scan = ScanDatabase(run.fake.files);
      EXPECT_TRUE(scan.findings.empty()) << where;
      EXPECT_EQ(scan.slot_count - 1 - scan.header.free_count, 48 + 200) << where;
    }
  }
  EXPECT_EQ(data_writes_failed, (200 + AppendBatch - 1) / AppendBatch + 1);
}

}  // namespace
}  // namespace regform
