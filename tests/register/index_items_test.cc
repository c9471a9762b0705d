// The walk of an index with its records asked for ahead gives exactly the
// items that stepping the index gives, in their order, however many there
// are beside the look-ahead, and leaves the index's position at its end.
#include "register/index_items.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace regform {
namespace {

using Items = std::vector<std::pair<RecordNumber, std::string>>;

std::string KeyText(const uint8_t* key) {
  return std::string(reinterpret_cast<const char*>(key + 1), key[0]);
}

// The index stepped from its first key.
Items Stepped(RegisterDatabase& database, IndexId id) {
  Items items;
  uint8_t key[MaxKeyLength + 1] = {};
  RecordNumber number = 0;
  for (LookupOutcome found = database.Look(id, KeyLookup::Nearest, number, key);
       found == LookupOutcome::Found; found = database.Look(id, KeyLookup::Next, number, key)) {
    items.emplace_back(number, KeyText(key));
  }
  return items;
}

class IndexItemsTest : public EngineFixture {};

TEST_F(IndexItemsTest, GiveTheItemsOfSteppingInTheirOrder) {
  for (const int records : {0, 1, 15, 16, 17, 300}) {
    SCOPED_TRACE(std::to_string(records) + " records");
    platform.files.Remove("REGISTER.DAT");
    platform.files.Remove("REGISTER.I3");
    platform.files.Remove("REGISTER.I4");
    RegisterDatabase database;
    ASSERT_EQ(database.Open(OpenMode::OpenOrCreate).status, OpenStatus::Opened);
    RegisterRecord record;
    RecordNumber number = 0;
    for (int i = 0; i < records; ++i) {
      BlankRecord(record);
      const std::string entry = std::to_string(10 + (i * 37) % 90);
      std::memcpy(FieldBytes(record, field::Entry) + 1, entry.data(), 2);
      database.Add(record, number);
    }
    for (const IndexId id : {IndexId::Entry, IndexId::Title}) {
      const Items expected = Stepped(database, id);
      ASSERT_EQ(expected.size(), size_t(records));
      Items walked;
      uint8_t key[MaxKeyLength + 1] = {};
      IndexItems items(database, id, id == IndexId::Entry ? field::Entry : 0);
      while (items.Next(number, key)) walked.emplace_back(number, KeyText(key));
      EXPECT_EQ(walked, expected);
      EXPECT_FALSE(items.Next(number, key));
      // At the index's end: the next step starts again from the first key.
      if (records > 0) {
        ASSERT_EQ(database.Look(id, KeyLookup::Next, number, key), LookupOutcome::Found);
        EXPECT_EQ(std::make_pair(number, KeyText(key)), expected.front());
      }
    }
    database.Close();
  }
}

}  // namespace
}  // namespace regform
