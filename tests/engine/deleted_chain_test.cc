// The deleted-chain walk on chains laid out in a table of links: each way a
// chain can end, the slot reported as holding the bad link, which slots are
// taken, and the bound for a caller that keeps no record of them.
#include "engine/deleted_chain.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace regform {
namespace {

constexpr int32_t Unreadable = -1000;  // a slot whose link cannot be read

// Links by slot (index 0, the header slot, unused); each slot taken is noted.
class TableSlots final : public ChainSlots {
 public:
  TableSlots(std::vector<int32_t> links, bool remembers)
      : links_(std::move(links)), remembers_(remembers) {}
  bool ReadLink(int32_t slot, int32_t& link) override {
    ++reads;
    if (links_[slot] == Unreadable) return false;
    link = links_[slot];
    return true;
  }
  void Take(int32_t slot) override { taken.push_back(slot); }
  bool Taken(int32_t slot) const override {
    if (!remembers_) return false;
    for (const int32_t t : taken) {
      if (t == slot) return true;
    }
    return false;
  }

  std::vector<int32_t> taken;
  int reads = 0;

 private:
  std::vector<int32_t> links_;
  bool remembers_;
};

struct ChainCase {
  const char* name;
  std::vector<int32_t> links;  // slot_count is their number
  int32_t first_free;
  bool remembers;
  int32_t max_length;
  ChainEnd end;
  int32_t bad_link;
  int32_t holder;
  std::vector<int32_t> taken;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << c.name;
}

const ChainCase Cases[] = {
    {"Empty", {0, 5, 5}, -1, true, INT32_MAX, ChainEnd::Terminated, 0, 0, {}},
    {"Sound", {0, -1, 4, 1, 3}, 2, true, INT32_MAX, ChainEnd::Terminated, 0, 0, {2, 4, 3, 1}},
    {"FirstFreePastTheEnd", {0, -1, -1}, 3, true, INT32_MAX, ChainEnd::BadLink, 3, 0, {}},
    {"FirstFreeIsTheHeader", {0, -1}, 0, true, INT32_MAX, ChainEnd::BadLink, 0, 0, {}},
    {"FirstFreeBelowMinusOne", {0, -1}, -2, true, INT32_MAX, ChainEnd::BadLink, -2, 0, {}},
    // The slot holding the bad link is reported and not taken.
    {"LinkPastTheEnd", {0, 9, 1, -1}, 2, true, INT32_MAX, ChainEnd::BadLink, 9, 1, {2}},
    {"LinkToTheHeader", {0, -1, 0}, 2, true, INT32_MAX, ChainEnd::BadLink, 0, 2, {}},
    {"UnreadableSlot", {0, Unreadable, 1}, 2, true, INT32_MAX, ChainEnd::BadLink, 1, 2, {2}},
    // A cycle: the slot whose link leads back holds it, and is taken.
    {"Cycle", {0, 3, 1, 2}, 1, true, INT32_MAX, ChainEnd::Cycle, 1, 2, {1, 3, 2}},
    {"SelfLoop", {0, -1, 2}, 2, true, INT32_MAX, ChainEnd::Cycle, 2, 2, {2}},
    // Without a record of the slots, a cycle runs into the bound.
    {"CycleUnremembered", {0, 3, 1, 2}, 1, false, 3, ChainEnd::TooLong, 0, 2, {1, 3, 2}},
    {"LongerThanTheBound", {0, -1, 1, 2}, 3, true, 2, ChainEnd::TooLong, 0, 2, {3, 2}},
    {"ExactlyTheBound", {0, -1, 1, 2}, 3, true, 3, ChainEnd::Terminated, 0, 0, {3, 2, 1}},
    {"BoundOfZero", {0, -1}, 1, true, 0, ChainEnd::TooLong, 0, 0, {}},
};

class DeletedChainTest : public ::testing::TestWithParam<ChainCase> {};

TEST_P(DeletedChainTest, EndsAsTheLinksSay) {
  const ChainCase& c = GetParam();
  TableSlots slots(c.links, c.remembers);
  const ChainWalk walk =
      WalkDeletedChain(slots, c.first_free, static_cast<int32_t>(c.links.size()), c.max_length);
  EXPECT_EQ(walk.end, c.end);
  EXPECT_EQ(walk.length, static_cast<int32_t>(c.taken.size()));
  EXPECT_EQ(slots.taken, c.taken);
  if (c.end == ChainEnd::BadLink || c.end == ChainEnd::Cycle) {
    EXPECT_EQ(walk.bad_link, c.bad_link);
  }
  if (c.end != ChainEnd::Terminated) {
    EXPECT_EQ(walk.holder, c.holder);
  }
  EXPECT_LE(slots.reads, static_cast<int>(c.taken.size()) + 1);
}

INSTANTIATE_TEST_SUITE_P(Chains, DeletedChainTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DeletedChainLinkTest, SoundLinksEndTheChainOrNameARecordSlot) {
  EXPECT_TRUE(IsSoundChainLink(-1, 1));
  EXPECT_TRUE(IsSoundChainLink(1, 2));
  EXPECT_TRUE(IsSoundChainLink(4, 5));
  EXPECT_FALSE(IsSoundChainLink(0, 5));
  EXPECT_FALSE(IsSoundChainLink(5, 5));
  EXPECT_FALSE(IsSoundChainLink(-2, 5));
  EXPECT_FALSE(IsSoundChainLink(1, 1));
}

}  // namespace
}  // namespace regform
