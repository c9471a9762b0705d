// Model-based test: long random runs of inserts, removes, lookups and steps,
// each checked against an ordered list kept in memory that predicts every
// result (the flag, the key and record handed back, and the position a
// lookup leaves, wrap-around included). The index file check runs on the
// flushed file at intervals, and the index is closed and reopened from disk
// at random points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "engine/key_search.h"
#include "tests/engine/key_index_fixture.h"

namespace regform {
namespace {

// One stored key with the record number it points to; the model keeps these sorted the way the
// index walks them.
struct Entry {
  std::string key;
  RecordNumber record;
};

// What the index must hold and do: keys in index order (std::string compares
// its chars as unsigned bytes, the shorter first) and the current position.
class Model {
 public:
  // With `duplicates` the same key may be stored under several records, ordered by record; without
  // it a key appears at most once, whatever its record.
  explicit Model(bool duplicates) : duplicates_(duplicates) {}

  // Orders by key bytes first; records break ties only with duplicates, so in a unique model two
  // entries with equal keys compare equivalent and LowerBound finds the stored one whatever record
  // is probed.
  bool Less(const Entry& a, const Entry& b) const {
    const int by_key = a.key.compare(b.key);
    if (by_key != 0) return by_key < 0;
    return duplicates_ && a.record < b.record;
  }

  // First place not ordered before (key, record).
  size_t LowerBound(const std::string& key, RecordNumber record) const {
    const Entry probe{key, record};
    return static_cast<size_t>(
        std::lower_bound(entries_.begin(), entries_.end(), probe,
                         [this](const Entry& a, const Entry& b) { return Less(a, b); }) -
        entries_.begin());
  }

  // Whether the entry at `at` is the one sought: same key, and with duplicates also the same
  // record; `at` may be one past the end.
  bool Matches(size_t at, const std::string& key, RecordNumber record) const {
    return at < entries_.size() && entries_[at].key == key &&
           (!duplicates_ || entries_[at].record == record);
  }

  // As in the index, any change drops the current position. Returns false for an entry already
  // present: in a unique model the same key under any record, with duplicates only the same key
  // and record pair.
  bool Insert(const std::string& key, RecordNumber record) {
    position_ = -1;
    const size_t at = LowerBound(key, record);
    if (Matches(at, key, record)) return false;
    entries_.insert(entries_.begin() + static_cast<long>(at), Entry{key, record});
    return true;
  }

  // `record` is in and out: on success it receives the stored record, which in a unique model may
  // differ from the one passed in; on failure it is left as given.
  bool Remove(const std::string& key, RecordNumber& record) {
    position_ = -1;
    const size_t at = LowerBound(key, record);
    if (!Matches(at, key, record)) return false;
    record = entries_[at].record;
    entries_.erase(entries_.begin() + static_cast<long>(at));
    return true;
  }

  // The common first half of both lookups; true when a key was found.
  bool Descend(const std::string& key, RecordNumber& record) {
    // Record 0 sorts before every record NewRecord produces, which are never below 1, so with
    // duplicates this lands on the first record of the key or where it would go; a duplicates
    // model therefore never returns true here and leaves the finding to Step.
    const size_t at = LowerBound(key, 0);
    if (!duplicates_ && at < entries_.size() && entries_[at].key == key) {
      position_ = static_cast<long>(at);
      record = entries_[at].record;
      return true;
    }
    // Parks just before the insertion point so the next forward Step lands on it; when `at` is 0
    // this is -1, the same as having no position.
    position_ = static_cast<long>(at) - 1;
    return false;
  }

  // E.g. duplicates with entries (A,5),(A,9): Descend parks before (A,5), Step yields A and 5, and
  // the key comparison accepts it; for an absent key the step reaches the next larger key, if any,
  // and the answer is false with key, record and position possibly moved.
  bool FindExact(std::string& key, RecordNumber& record) {
    if (Descend(key, record)) return true;
    if (!duplicates_) return false;
    const std::string sought = key;
    return Step(true, key, record) && key == sought;
  }

  // Yields the first entry not below the key, or false with no position when every stored key is
  // smaller.
  bool FindNearest(std::string& key, RecordNumber& record) {
    if (Descend(key, record)) return true;
    return Step(true, key, record);
  }

  // Without a position a forward step starts at the first entry and a backward one at the last;
  // stepping off either end clears the position and returns false with key and record untouched.
  // E.g. three entries at position 2: forward gives false, the next forward gives entry 0.
  bool Step(bool forward, std::string& key, RecordNumber& record) {
    const long count = static_cast<long>(entries_.size());
    if (position_ == -1) {
      position_ = forward ? 0 : count - 1;
    } else {
      position_ += forward ? 1 : -1;
    }
    if (position_ < 0 || position_ >= count) {
      position_ = -1;
      return false;
    }
    key = entries_[static_cast<size_t>(position_)].key;
    record = entries_[static_cast<size_t>(position_)].record;
    return true;
  }

  void ClearPosition() { position_ = -1; }
  bool HasPosition() const { return position_ != -1; }
  const std::vector<Entry>& Entries() const { return entries_; }

 private:
  bool duplicates_;
  std::vector<Entry> entries_;
  long position_ = -1;
};

// One parameter set: index key length, whether duplicates are allowed, the random seed and the
// number of operations.
struct ModelCase {
  int key_length;
  bool duplicates;
  unsigned seed;
  int operations;
};

// gtest prints parameters with this, so a failing case names its key length, mode and seed.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "key length " << c.key_length << (c.duplicates ? ", duplicates" : ", unique") << ", seed "
      << c.seed;
}

class BtreeModelTest : public IndexFixture, public ::testing::WithParamInterface<ModelCase> {
 protected:
  // A key: drawn again from the keys used so far, else new; short keys
  // and a few characters are common so that prefixes and equal keys occur,
  // bytes above 127 included; some are longer than the key length.
  std::string NewKey(int reuse_percent) {
    const int kl = GetParam().key_length;
    if (!used_.empty() && Chance(reuse_percent)) return used_[Below(used_.size())];
    const bool wide = kl <= 2 || Chance(20);
    const int longest = std::min(MaxKeyLength, kl + 3);
    // Sixty percent of new keys have at most min(kl, 4) bytes; zero-length keys can come from
    // either branch.
    const int length = Chance(60) ? static_cast<int>(Below(std::min(kl, 4) + 1))
                                  : static_cast<int>(Below(static_cast<size_t>(longest) + 1));
    // Few distinct characters make shared prefixes and repeated keys likely; two of them are above
    // 127 to exercise the unsigned ordering.
    static const char Narrow[] = {'A', 'B', 'C', ' ', '\x80', '\xE9'};
    std::string key;
    for (int i = 0; i < length; ++i) {
      key += wide ? static_cast<char>(Below(256)) : Narrow[Below(sizeof Narrow)];
    }
    // Only new keys join the pool; a reused key is returned without being added again.
    used_.push_back(key);
    return key;
  }

  RecordNumber NewRecord() {
    // Ten percent of records lie above 65535 and three percent of the rest are INT32_MAX or one or
    // two below it; otherwise the range is 1 to 40 with duplicates, which makes repeated key and
    // record pairs frequent.
    if (Chance(10)) return static_cast<RecordNumber>(65536 + Below(200000));
    if (Chance(3)) return INT32_MAX - static_cast<RecordNumber>(Below(3));
    return static_cast<RecordNumber>(1 + Below(GetParam().duplicates ? 40 : 100000));
  }

  // The index keeps only the first key_length bytes, so the model is fed keys cut the same way.
  std::string Truncated(const std::string& key) const {
    return key.substr(0, static_cast<size_t>(GetParam().key_length));
  }

  bool Chance(int percent) { return Below(100) < static_cast<size_t>(percent); }
  // `n` must be nonzero; each caller checks that the container it draws from is not empty.
  size_t Below(size_t n) { return static_cast<size_t>(random_() % n); }

  // Flushing first makes the file on disk match the index in memory; the check then compares its
  // in-order walk entry by entry with the model. Fatal asserts only leave this function, so
  // callers wrap it in ASSERT_NO_FATAL_FAILURE.
  void CheckTree(const Model& model) {
    FlushKeyIndex(index_);
    const CheckedIndex check = CheckIndex(Name, GetParam().key_length, GetParam().duplicates);
    ASSERT_TRUE(check.Ok()) << check.Report();
    ASSERT_EQ(check.walk().key_count, static_cast<int64_t>(model.Entries().size()));
    ASSERT_EQ(check.walk().items.size(), model.Entries().size());
    for (size_t i = 0; i < model.Entries().size(); ++i) {
      ASSERT_EQ(check.walk().items[i].key, model.Entries()[i].key) << "key " << i;
      ASSERT_EQ(check.walk().items[i].record_number, model.Entries()[i].record) << "key " << i;
    }
    max_height_ = std::max(max_height_, check.walk().height);
  }

  static constexpr const char* Name = "MODEL.IDX";
  std::mt19937 random_;
  std::vector<std::string> used_;
  KeyIndex index_;
  // Tallest tree seen at a check; the end of the run requires at least three levels, so levels
  // above the leaves were reached.
  int max_height_ = 0;
};

enum class Op { Insert, Remove, FindExact, FindNearest, Next, Prev };

TEST_P(BtreeModelTest, AgreesWithAnOrderedListAfterEveryOperation) {
  const ModelCase& c = GetParam();
  random_.seed(c.seed);
  Model model(c.duplicates);
  Create(index_, Name, c.key_length, c.duplicates);
  for (int n = 0; n < c.operations; ++n) {
    SCOPED_TRACE("operation " + std::to_string(n));
    // Grow for the first half, shrink to empty in the second.
    const bool growing = n < c.operations / 2;
    const size_t roll = Below(100);
    Op op = Op::Next;
    // While growing 45 percent inserts and 15 percent removes, while shrinking the reverse; the
    // other 40 percent is 12 exact lookups, 8 nearest lookups and 10 steps each way.
    if (roll < (growing ? 45u : 15u)) {
      op = Op::Insert;
    } else if (roll < 60) {
      op = Op::Remove;
    } else if (roll < 72) {
      op = Op::FindExact;
    } else if (roll < 80) {
      op = Op::FindNearest;
    } else if (roll < 90) {
      op = Op::Next;
    } else {
      op = Op::Prev;
    }
    // A key is drawn for every operation, even a remove that then swaps in a stored key; stored
    // keys are already truncated and so match exactly.
    std::string text = NewKey(op == Op::Insert ? 10 : 45);
    // Most removes target a stored key, more often while shrinking, so the second half actually
    // drains the index.
    if (op == Op::Remove && !model.Entries().empty() && Chance(growing ? 70 : 90)) {
      const Entry& e = model.Entries()[Below(model.Entries().size())];
      text = e.key;
    }
    RecordNumber record = NewRecord();
    if (op == Op::Remove && c.duplicates && Chance(70)) {
      // One of the records stored under this key, when there are any.
      const size_t at = model.LowerBound(Truncated(text), 0);
      size_t end = at;
      while (end < model.Entries().size() && model.Entries()[end].key == Truncated(text)) ++end;
      if (end > at) record = model.Entries()[at + Below(end - at)].record;
    }
    Key key = MakeKey(text);
    // Lookups and changes shorten the caller's key; steps leave it alone.
    std::string model_key = op == Op::Next || op == Op::Prev ? text : Truncated(text);
    RecordNumber model_record = record;
    bool expected = false;
    switch (op) {
      case Op::Insert:
        InsertKey(index_, record, key.Raw());
        expected = model.Insert(model_key, model_record);
        break;
      case Op::Remove:
        RemoveKey(index_, record, key.Raw());
        expected = model.Remove(model_key, model_record);
        break;
      case Op::FindExact:
        FindExactKey(index_, record, key.Raw());
        expected = model.FindExact(model_key, model_record);
        break;
      case Op::FindNearest:
        FindNearestKey(index_, record, key.Raw());
        expected = model.FindNearest(model_key, model_record);
        break;
      case Op::Next:
        StepNextKey(index_, record, key.Raw());
        expected = model.Step(true, model_key, model_record);
        break;
      case Op::Prev:
        StepPrevKey(index_, record, key.Raw());
        expected = model.Step(false, model_key, model_record);
        break;
    }
    // Each index call and its model call must agree on the success flag, on the key and record
    // handed back and on whether a position remains.
    ASSERT_EQ(LastOpOk(), expected) << "op " << static_cast<int>(op) << " key " << text;
    ASSERT_EQ(key.Str(), model_key) << "op " << static_cast<int>(op);
    ASSERT_EQ(record, model_record) << "op " << static_cast<int>(op);
    ASSERT_EQ(index_.path_depth != 0, model.HasPosition()) << "op " << static_cast<int>(op);
    // Full file checks every 250 operations, after operations 249, 499 and so on.
    if (n % 250 == 249) {
      ASSERT_NO_FATAL_FAILURE(CheckTree(model));
    }
    if (Chance(1)) FlushKeyIndex(index_);  // keeps the position
    // About one operation in four hundred closes and reopens; Below(4) is drawn only after
    // Chance(1) succeeds. A reopened index has no position, so the model drops its own.
    if (Chance(1) && Below(4) == 0) {
      CloseKeyIndex(index_);
      Open(index_, Name, c.key_length, c.duplicates);
      ASSERT_TRUE(LastOpOk());
      model.ClearPosition();
    }
  }
  ASSERT_NO_FATAL_FAILURE(CheckTree(model));
  // Empty the index and check the final, fully freed file.
  std::vector<Entry> left = model.Entries();
  // Each key and record is removed exactly as stored, so every remove must succeed and the root
  // must end at 0.
  for (const Entry& e : left) {
    RecordNumber record = e.record;
    Key key = MakeKey(e.key);
    RemoveKey(index_, record, key.Raw());
    ASSERT_TRUE(LastOpOk());
  }
  EXPECT_EQ(index_.root, 0);
  CloseKeyIndex(index_);
  const CheckedIndex check = CheckIndex(Name, c.key_length, c.duplicates);
  EXPECT_TRUE(check.Ok()) << check.Report();
  EXPECT_EQ(check.walk().key_count, 0);
  EXPECT_GE(max_height_, 3);
}

std::vector<ModelCase> ModelCases() {
  std::vector<ModelCase> cases;
  // Three key lengths, both modes and two seeds give twelve runs of 16000 operations each.
  for (int key_length : {2, 57, 79}) {
    for (bool duplicates : {false, true}) {
      for (unsigned seed : {11u, 29u}) cases.push_back({key_length, duplicates, seed, 16000});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Runs, BtreeModelTest, ::testing::ValuesIn(ModelCases()),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                           // Builds names such as KeyLength57DuplicatesSeed29 from the parameters.
                           return "KeyLength" + std::to_string(info.param.key_length) +
                                  (info.param.duplicates ? "Duplicates" : "Unique") + "Seed" +
                                  std::to_string(info.param.seed);
                         });

}  // namespace
}  // namespace regform
