// Scale: an index of a million keys (REGFORM_SCALE_KEYS sets another size),
// built in ascending and in random order and emptied again, with the index
// file check passing after each phase. Trees this size are taller than three
// levels, so the long position path and 32-bit page numbers are exercised.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/key_search.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

constexpr int KeyLength = 8;
constexpr const char* Name = "SCALE.IDX";

long ScaleKeys() {
  const char* text = std::getenv("REGFORM_SCALE_KEYS");
  if (text == nullptr || *text == '\0') return 1000000;
  const long keys = std::strtol(text, nullptr, 10);
  return keys > 0 ? keys : 1000000;
}

class SlowScale : public IndexFixture {
 protected:
  void InsertAndRemoveAll(bool random_order);

  // Checks the flushed file; returns the walk for the caller's figures.
  IndexWalk CheckFile(const char* phase, long expected_keys) {
    FlushKeyIndex(index);
    const CheckedIndex check = CheckIndex(Name, KeyLength, false, false);
    EXPECT_TRUE(check.Ok()) << phase << ":\n" << check.Report();
    EXPECT_EQ(check.walk().key_count, expected_keys) << phase;
    std::printf("[ %s ] %s: %ld keys, height %d, %lld pages, file %zu bytes, %.1f s\n",
                random_order_ ? "random" : "ascending", phase, expected_keys, check.walk().height,
                static_cast<long long>(check.walk().page_count), FileBytes(Name).size(), Elapsed());
    return check.walk();
  }

  double Elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }

  KeyIndex index;
  bool random_order_ = false;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

void SlowScale::InsertAndRemoveAll(bool random_order) {
  random_order_ = random_order;
  const long count = ScaleKeys();
  std::vector<long> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 1L);
  std::mt19937 random(20261212);
  if (random_order) std::shuffle(order.begin(), order.end(), random);

  Create(index, Name, KeyLength, false);
  for (long value : order) {
    Key key = NumberKey(value, KeyLength);
    RecordNumber record = static_cast<RecordNumber>(value);
    InsertKey(index, record, key.Raw());
    ASSERT_TRUE(LastOpOk()) << value;
  }
  const IndexWalk built = CheckFile("inserted", count);
  // Beyond the three levels of the original path at this size.
  if (count >= 100000) {
    EXPECT_GT(built.height, 3);
  }
  RecordProperty(random_order ? "random_height" : "ascending_height", built.height);
  RecordProperty(random_order ? "random_file_bytes" : "ascending_file_bytes",
                 std::to_string(FileBytes(Name).size()));

  // Every key is found, and a walk visits all of them in order.
  for (int probe = 0; probe < 2000; ++probe) {
    const long value = 1 + static_cast<long>(random() % static_cast<unsigned long>(count));
    Key key = NumberKey(value, KeyLength);
    RecordNumber record = 0;
    FindExactKey(index, record, key.Raw());
    ASSERT_TRUE(LastOpOk()) << value;
    ASSERT_EQ(record, value);
  }
  index.path_depth = 0;
  long walked = 0;
  for (;;) {
    Key key;
    RecordNumber record = 0;
    StepNextKey(index, record, key.Raw());
    if (!LastOpOk()) break;
    ++walked;
    ASSERT_EQ(record, walked);
  }
  EXPECT_EQ(walked, count);

  // Reopened from disk, then emptied in another order.
  CloseKeyIndex(index);
  Open(index, Name, KeyLength, false);
  ASSERT_TRUE(LastOpOk());
  std::shuffle(order.begin(), order.end(), random);
  if (!random_order) std::sort(order.begin(), order.end());
  for (long value : order) {
    Key key = NumberKey(value, KeyLength);
    RecordNumber record = 0;
    RemoveKey(index, record, key.Raw());
    ASSERT_TRUE(LastOpOk()) << value;
    ASSERT_EQ(record, value);
  }
  EXPECT_EQ(index.root, 0);
  const IndexWalk emptied = CheckFile("removed", 0);
  EXPECT_EQ(emptied.page_count, 0);
  CloseKeyIndex(index);
}

TEST_F(SlowScale, AscendingMillionKeys) {
  InsertAndRemoveAll(false);
}

TEST_F(SlowScale, RandomMillionKeys) {
  InsertAndRemoveAll(true);
}

}  // namespace
}  // namespace regform
