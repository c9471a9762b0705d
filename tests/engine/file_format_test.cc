// The file formats byte for byte: the encoders and decoders against bytes
// written out by hand, so that every other test may build and read file
// images through them.
#include "engine/file_format.h"

#include <gtest/gtest.h>

#include <vector>

namespace regform {
namespace {

using Bytes = std::vector<uint8_t>;

// Header fields: first_free, free_count and root_page take four bytes each, and record_length
// takes two; 1396 is 0x0574, written 0x74 0x05.
TEST(FileFormatTest, HeaderIsFourteenLittleEndianBytes) {
  RecordFileHeader header;
  header.first_free = -1;
  header.free_count = 2;
  header.root_page = 0x01020304;
  header.record_length = 1396;
  // The 0xAA filler past byte 14 shows the encoder writes nothing beyond the header.
  Bytes bytes(20, 0xAA);
  EncodeRecordFileHeader(header, bytes.data());
  EXPECT_EQ(bytes, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x00, 0x04, 0x03,
                          0x02, 0x01, 0x74, 0x05, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));
  EXPECT_EQ(DecodeRecordFileHeader(bytes.data()), header);

  // A second image checks sign handling: a high bit set gives a negative first_free, and FE FF FF
  // FF gives -2.
  const Bytes other = {0x07, 0x00, 0x00, 0x80, 0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0x91, 0x01};
  const RecordFileHeader decoded = DecodeRecordFileHeader(other.data());
  EXPECT_EQ(decoded.first_free, static_cast<int32_t>(0x80000007u));
  EXPECT_EQ(decoded.free_count, -2);
  EXPECT_EQ(decoded.root_page, 0);
  EXPECT_EQ(decoded.record_length, 401);
}

// EndOfChain is four 0xFF bytes; the 0x55 filler after them is untouched.
TEST(FileFormatTest, ChainLinkIsTheSlotsFirstFourBytes) {
  Bytes slot(8, 0x55);
  EncodeChainLink(EndOfChain, slot.data());
  EXPECT_EQ(slot, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x55, 0x55, 0x55, 0x55}));
  EncodeChainLink(0x00030201, slot.data());
  EXPECT_EQ(slot, (Bytes{0x01, 0x02, 0x03, 0x00, 0x55, 0x55, 0x55, 0x55}));
  EXPECT_EQ(DecodeChainLink(slot.data()), 0x00030201);
}

TEST(FileFormatTest, SlotAndPageSizes) {
  EXPECT_EQ(SlotOffset(3, 1396), 4188);
  EXPECT_EQ(SlotOffset(INT32_MAX, 1844), int64_t{INT32_MAX} * 1844);
  // A page is a 5-byte head plus 36 items of 9 bytes and the key: 5 + 36*11 = 401 for key length
  // 2, and 5 + 36*66 = 2381 for 57.
  EXPECT_EQ(PageSlotLength(2), 401u);
  EXPECT_EQ(PageSlotLength(57), 2381u);
  EXPECT_EQ(PageSlotLength(79), 3173u);
  // Items are numbered from 1: item n of key length 2 starts at 5 + 11*(n-1).
  EXPECT_EQ(FileItemOffset(2, 1), 5u);
  EXPECT_EQ(FileItemOffset(2, 36), 5u + 11u * 35u);
  EXPECT_EQ(FileItemOffset(57, 2), 5u + 66u);
  const IndexFileLayout layout{2};
  EXPECT_EQ(layout.Page(3), 3u * 401u);
  // Item 2 of page 3 sits one 11-byte item past the 5-byte head: 1203 + 16.
  EXPECT_EQ(layout.Item(3, 2), 3u * 401u + 16u);
}

TEST(FileFormatTest, PageItemsDecodeInPlace) {
  // A page of key length 2 with two items: ("AB", record 258, child 7) and
  // ("C", record -1, child 0); leftmost child 0x0A0B0C0D.
  Bytes page(PageSlotLength(2), 0);
  // The head is the item count byte, then the little-endian leftmost child page.
  const Bytes head = {2, 0x0D, 0x0C, 0x0B, 0x0A};
  const Bytes first = {0x02, 0x01, 0, 0, 7, 0, 0, 0, 2, 'A', 'B'};
  const Bytes second = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 'C', 'x'};
  std::copy(head.begin(), head.end(), page.begin());
  std::copy(first.begin(), first.end(), page.begin() + 5);
  std::copy(second.begin(), second.end(), page.begin() + 16);

  EXPECT_EQ(DecodeItemCount(page.data()), 2);
  EXPECT_EQ(DecodeLeftmostChild(page.data()), 0x0A0B0C0D);
  const FileItem a = DecodeFileItem(page.data(), 2, 1);
  EXPECT_EQ(a.record_number, 258);
  EXPECT_EQ(a.child_page, 7);
  // The key pointer lands on the key's length byte, past the 4-byte record and the 4-byte child.
  EXPECT_EQ(a.key, page.data() + 13);
  EXPECT_EQ(a.key[0], 2);
  const FileItem b = DecodeFileItem(page.data(), 2, 2);
  EXPECT_EQ(b.record_number, -1);
  EXPECT_EQ(b.child_page, 0);
  EXPECT_EQ(b.key, page.data() + 24);
  EXPECT_EQ(b.key[1], 'C');
}

}  // namespace
}  // namespace regform
