// The bytes of the three database files after a fixed, seeded workload of
// the form, pinned by their digests: two loads of REGISTER.Lod, index
// rebuilds, a dump, and some hundreds of adds, updates, deletes and lookups,
// then shutdown; then a CSV import onto that database, and the same import
// into a new one (regimport's work, which must leave the files that adding
// its rows one by one leaves). The indexes grow far past the 19 page buffers, so pages are
// evicted, split, merged, freed and reused, and new pages start from the
// stale image of whatever buffer they took; every such byte reaches the
// files and is pinned here. The same run on the in-memory files and on the
// real Linux file system must give the same digests, so that no change to
// the engine or to the file service can drift from today's files unseen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "form/form_definition.h"
#include "platform/cp437.h"
#include "platform/key_codes.h"
#include "platform/linux/files.h"
#include "register/csv.h"
#include "register/record_csv.h"
#include "tests/support/form_driver.h"
#include "tests/support/kind_name.h"
#include "tests/support/temp_dir.h"

namespace regform {
namespace {

constexpr int NameField = 17, CityField = 20;
constexpr int LoadedRecords = 2500;
constexpr int Steps = 450;
constexpr int ImportedRows = 3000;

// The Linux file system rooted in a directory: every name is taken relative
// to it, so that the form's fixed names land in a temporary directory (the
// dump's rename and removal too, never the working directory's files).
class DirectoryFiles : public ForwardingFileSystem {
 public:
  DirectoryFiles(FileSystem& inner, std::string directory)
      : ForwardingFileSystem(inner), directory_(std::move(directory)) {}
  int Create(const char* name, FileHandle* handle) override {
    return inner().Create(In(name).c_str(), handle);
  }
  int Open(const char* name, FileHandle* handle) override {
    return inner().Open(In(name).c_str(), handle);
  }
  int OpenReadOnly(const char* name, FileHandle* handle) override {
    return inner().OpenReadOnly(In(name).c_str(), handle);
  }
  int Rename(const char* from, const char* to) override {
    return inner().Rename(In(from).c_str(), In(to).c_str());
  }
  int Remove(const char* name) override { return inner().Remove(In(name).c_str()); }
  int Truncate(const char* name, int64_t length) override {
    return inner().Truncate(In(name).c_str(), length);
  }

 private:
  std::string In(const char* name) const { return directory_ + "/" + name; }
  std::string directory_;
};

// Where the files live: the fake's memory, or a temporary directory.
class Storage {
 public:
  virtual ~Storage() = default;
  virtual FileSystem* Files() = 0;  // null: the driver's own fake files
  virtual void Plant(FormDriver& form, const std::string& name,
                     const std::vector<uint8_t>& bytes) = 0;
  virtual std::vector<uint8_t> Contents(FormDriver& form, const std::string& name) = 0;
};

class FakeStorage : public Storage {
 public:
  static constexpr const char* Name = "InMemory";
  FileSystem* Files() override { return nullptr; }
  void Plant(FormDriver& form, const std::string& name,
             const std::vector<uint8_t>& bytes) override {
    form.fake().files.Contents(name) = bytes;
  }
  std::vector<uint8_t> Contents(FormDriver& form, const std::string& name) override {
    if (!form.fake().files.Exists(name)) return {};
    return form.fake().files.Contents(name);
  }
};

class LinuxStorage : public Storage {
 public:
  static constexpr const char* Name = "Linux";
  FileSystem* Files() override { return &files_; }
  void Plant(FormDriver&, const std::string& name, const std::vector<uint8_t>& bytes) override {
    dir_.Write(name, std::string(bytes.begin(), bytes.end()));
  }
  std::vector<uint8_t> Contents(FormDriver&, const std::string& name) override {
    const std::string bytes = dir_.Read(name);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }

 private:
  TempDir dir_;
  LinuxFileSystem linux_;
  DirectoryFiles files_{linux_, dir_.Path()};
};

// FNV-1a, 64 bits, over the length and then every byte.
uint64_t Digest(const std::vector<uint8_t>& bytes) {
  uint64_t value = 14695981039346656037ull;
  auto add = [&](uint8_t byte) {
    value ^= byte;
    value *= 1099511628211ull;
  };
  for (int shift = 0; shift < 64; shift += 8) add(static_cast<uint8_t>(bytes.size() >> shift));
  for (uint8_t byte : bytes) add(byte);
  return value;
}

struct FileDigests {
  uint64_t data, entry, title;
  bool operator==(const FileDigests&) const = default;
};

void PrintTo(const FileDigests& d, std::ostream* out) {
  char text[96];
  std::snprintf(text, sizeof text, "{0x%016llxull, 0x%016llxull, 0x%016llxull}",
                static_cast<unsigned long long>(d.data), static_cast<unsigned long long>(d.entry),
                static_cast<unsigned long long>(d.title));
  *out << text;
}

// The workload, from a fixed seed. Keys come from small alphabets so that
// ENTRY and TITLE keys repeat (both indexes allow equal keys); loaded records
// carry every length byte a file may hold, so keys of every length and key
// bytes past the length meet in the pages.
class Workload {
 public:
  explicit Workload(FormDriver& form) : form_(form) {}

  std::vector<uint8_t> TransferFile() {
    std::vector<uint8_t> lod;
    RegisterRecord record;
    for (int i = 0; i < LoadedRecords; ++i) {
      BlankRecord(record);
      PutField(record, field::Entry, Entry(), Pick({0, 1, 2, 2, 2, 32}));
      const std::string title = Title();
      PutField(record, field::Title, title, Pick({0, 5, 20, 32, 32, 57, uint8_t(title.size())}));
      PutField(record, NameField, "Owner " + std::to_string(Next(100000)), 32);
      PutField(record, CityField, Word(), uint8_t(Next(26)));
      lod.insert(lod.end(), record.bytes, record.bytes + FormRecordLength);
    }
    return lod;
  }

  // CSV rows for an import: keys from the same small alphabets, so that they
  // fall among the keys already there, values quoted where they must be
  // and holding characters of code page 437 beyond ASCII, some columns left
  // out and the rest in an order of their own.
  std::string CsvRows() {
    std::string text = "Title,entry,city,name,line_14\r\n";
    for (int i = 0; i < ImportedRows; ++i) {
      std::string title = Title();
      if (Next(4) == 0) {
        title.insert(Next(title.size() + 1), Next(2) == 0 ? "\"Q\"" : ", ");
        title.resize(std::min<size_t>(title.size(), 57));
      }
      AppendCsvField(text, title);
      text += "," + Entry() + "," + Word() + ",Owner " + std::to_string(Next(1000)) + ",";
      if (Next(3) == 0) text += std::string(Cp437ToUtf8(0x82)) + "t" + Cp437ToUtf8(0xE9);
      text += "\r\n";
    }
    return text;
  }

  // One command of the mixed run.
  void Step() {
    const uint64_t choice = Next(100);
    if (choice < 35) return Add();
    if (choice < 60) return Update();
    if (choice < 80) return Delete();
    if (choice < 96) return Browse();
    Rebuild(Next(2) == 0 ? field::Entry : field::Title);
  }

  void Add() {
    form_.Fill(field::Entry, Entry());
    form_.Fill(field::Title, Title());
    form_.Fill(NameField, Word());
    Command(field::Entry, key::F6);
  }

  // A Get by ENTRY, then a new TITLE found by the ENTRY, or a new ENTRY
  // found by the TITLE.
  void Update() {
    Get(field::Entry, Entry());
    if (Next(3) == 0) {
      form_.Fill(field::Entry, Entry());
      Command(field::Title, key::F7);
    } else {
      form_.Fill(field::Title, Title());
      form_.Fill(CityField, Word());
      Command(field::Entry, key::F7);
    }
  }

  void Delete() {
    Get(field::Entry, Entry());
    Command(field::Entry, key::F8);
  }

  // Lookups and steps move the page cache's use order, so they decide which
  // buffers later pages take.
  void Browse() {
    const int key_field = Next(2) == 0 ? field::Entry : field::Title;
    form_.Fill(key_field, key_field == field::Entry ? Entry() : Title());
    Command(key_field, key::F4);
    const uint64_t steps = Next(30);
    const uint8_t direction = Next(2) == 0 ? key::F2 : key::F3;
    for (uint64_t i = 0; i < steps; ++i) Command(key_field, direction);
  }

  // Runs of deletes that empty whole pages, so that pages are merged and
  // freed onto the index files' deleted chains and reused by later splits:
  // the records first in TITLE order, then every record of a few ENTRY
  // values.
  void Purge() {
    for (int i = 0; i < 120; ++i) {
      form_.Fill(field::Title, "");
      Command(field::Title, key::F4);
      Command(field::Title, key::F8);
    }
    for (const char* entry : {"3A", "3B", "3C"}) {
      for (int i = 0; i < 40; ++i) {
        Get(field::Entry, entry);
        Command(field::Entry, key::F8);
      }
    }
  }

  void Rebuild(int field_number) { Utility(field_number, key::F1); }
  void Load() { Utility(field::Entry, key::F2); }
  void Dump() { EXPECT_NE(Utility(field::Entry, key::F3), "Error Dumping File"); }

 private:
  // Returns the message the utility left.
  std::string Utility(int field_number, uint8_t choice) {
    form_.GoTo(field_number);
    form_.PressExtended(key::F10);
    form_.GoTo(field_number);
    form_.PressExtended(choice);
    return form_.Cycle();
  }

  void Get(int field_number, const std::string& key) {
    form_.Fill(field_number, key);
    form_.GoTo(field_number);
    form_.fake().keyboard.Push(key::Enter);
    form_.Cycle();
  }

  void Command(int field_number, uint8_t scan_code) {
    form_.GoTo(field_number);
    form_.PressExtended(scan_code);
    form_.Cycle();
  }

  void PutField(RegisterRecord& record, int field_number, const std::string& text,
                uint8_t length_byte) {
    uint8_t* bytes = FieldBytes(record, field_number);
    const size_t room = static_cast<size_t>(FormField(field_number).length);
    std::memcpy(bytes + 1, text.data(), std::min(room, text.size()));
    bytes[0] = length_byte;
  }

  uint64_t Next(uint64_t below) { return random_() % below; }
  uint8_t Pick(std::initializer_list<uint8_t> values) {
    return values.begin()[Next(values.size())];
  }
  std::string Entry() {
    static const char symbols[] = "0123456789ABCDEF";
    return {symbols[Next(16)], symbols[Next(16)]};
  }
  std::string Word() {
    static const char* const words[] = {"Amber", "Birch",  "Cobalt", "Delta", "Ember",
                                        "Fjord", "Garnet", "Harbor", "Iris",  "Juniper"};
    return words[Next(10)];
  }
  std::string Title() {
    std::string title = Word();
    const uint64_t more = Next(6);
    for (uint64_t i = 0; i < more; ++i) title += " " + Word();
    if (Next(2) == 0) title += " No. " + std::to_string(Next(500));
    return title.substr(0, 57);
  }

  FormDriver& form_;
  std::mt19937_64 random_{19940311};
};

struct Phases {
  FileDigests loaded;    // after the first load and its rebuilds
  FileDigests changed;   // after the mixed run with a second load, a purge and a dump
  FileDigests closed;    // after a rebuild of TITLE and shutdown
  FileDigests imported;  // after an import of CSV rows onto that database
};

// regimport's work on the database in the storage: open (made new where
// there is none), the rows added, the files flushed and closed.
void Import(RegisterDatabase& database, const std::string& rows) {
  ASSERT_EQ(database.Open(OpenMode::CreateIfAbsent).status, OpenStatus::Opened);
  EXPECT_EQ(AddCsvRecords(database, rows, OutsideCharacters::Refuse), ImportedRows);
  database.Close();
}

FileDigests DigestFiles(Storage& storage, FormDriver& form) {
  return {Digest(storage.Contents(form, "REGISTER.DAT")),
          Digest(storage.Contents(form, "REGISTER.I3")),
          Digest(storage.Contents(form, "REGISTER.I4"))};
}

Phases RunWorkload(Storage& storage) {
  FormDriver form(storage.Files());
  Workload workload(form);
  Phases phases{};
  storage.Plant(form, "REGISTER.Lod", workload.TransferFile());
  form.Start();
  workload.Load();
  phases.loaded = DigestFiles(storage, form);
  for (int step = 0; step < Steps; ++step) {
    workload.Step();
    if (step == Steps / 3) workload.Load();
    if (step == Steps / 2) workload.Purge();
    if (step == 2 * Steps / 3) workload.Dump();
  }
  phases.changed = DigestFiles(storage, form);
  workload.Rebuild(field::Title);
  form.Shutdown();
  phases.closed = DigestFiles(storage, form);
  Import(form.app().database, workload.CsvRows());
  phases.imported = DigestFiles(storage, form);
  EXPECT_FALSE(form.fake().program_end.stopped) << "the workload ended in a fatal report";
  return phases;
}

// The same rows imported into a directory without a database.
FileDigests ImportIntoNewDatabase(Storage& storage) {
  FormDriver form(storage.Files());
  Workload workload(form);
  const std::string rows = workload.CsvRows();
  RecordingFatalError fatal_error;
  StartEngine(*form.platform().files, form.fake().heap, fatal_error);
  Import(form.app().database, rows);
  return DigestFiles(storage, form);
}

// Taken from the files that the engine wrote before any of its file
// transfers were made faster, and for the imports from the files that
// adding the rows one by one wrote; they must never change.
constexpr Phases Expected = {
    {0xd6e7e734f18f9d7eull, 0x6c76df711ffff478ull, 0xf23c729465d78054ull},
    {0xfab9121408f8c48aull, 0x41f997e0c6e6e6c5ull, 0xcf3abae648296dcaull},
    {0xfab9121408f8c48aull, 0x41f997e0c6e6e6c5ull, 0xbbce4584e82534d2ull},
    {0xd382f4f6e5e75962ull, 0xe97ba16442e9ddc9ull, 0xa79e1031c15943b4ull},
};
constexpr FileDigests ExpectedNewImport = {0xc9bf04016b0662c6ull, 0xfb1adebc5de41f96ull,
                                           0xf071c563d2bb4d82ull};

template <typename Kind>
class DatabaseBytes : public ::testing::Test {};
using StorageKinds = ::testing::Types<FakeStorage, LinuxStorage>;
TYPED_TEST_SUITE(DatabaseBytes, StorageKinds, KindName);

TYPED_TEST(DatabaseBytes, AfterTheFixedWorkloadMatchTheStoredDigests) {
  TypeParam storage;
  const Phases phases = RunWorkload(storage);
  EXPECT_EQ(phases.loaded, Expected.loaded) << "after the load";
  EXPECT_EQ(phases.changed, Expected.changed) << "after the mixed run";
  EXPECT_EQ(phases.closed, Expected.closed) << "after shutdown";
  EXPECT_EQ(phases.imported, Expected.imported) << "after the import";
}

TYPED_TEST(DatabaseBytes, AfterAnImportIntoANewDatabaseMatchTheStoredDigests) {
  TypeParam storage;
  EXPECT_EQ(ImportIntoNewDatabase(storage), ExpectedNewImport);
}

}  // namespace
}  // namespace regform
