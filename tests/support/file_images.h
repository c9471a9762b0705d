// Whole slots and integers of the engine's files as the tests build, damage
// and read them in file images (the fake file system's byte vectors). They
// go through the file format's encoders and offsets (engine/file_format.h),
// which file_format_test pins against bytes written out by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "engine/file_format.h"
#include "engine/little_endian.h"

namespace regform {

using Bytes = std::vector<uint8_t>;

// The int32 at byte `at` of a file image.
inline int32_t GetInt32(const Bytes& bytes, size_t at) {
  return GetInt32(&bytes[at]);
}
inline void PutInt32(Bytes& bytes, size_t at, int32_t value) {
  PutInt32(&bytes[at], value);
}

// A header slot as the engine writes it: the header, then zeros to the end
// of the slot.
inline Bytes HeaderSlot(int32_t first_free, int32_t free_count, int32_t root_page,
                        uint16_t slot_length) {
  Bytes slot(slot_length, 0);
  EncodeRecordFileHeader({first_free, free_count, root_page, slot_length}, slot.data());
  return slot;
}

// A file with no records or pages: the header slot alone, with an empty
// deleted chain and root 0.
inline Bytes EmptyFile(uint16_t slot_length) {
  return HeaderSlot(EndOfChain, 0, 0, slot_length);
}

// A deleted slot as the engine writes it: the link, then zeros.
inline Bytes DeletedSlot(int32_t link, uint16_t slot_length) {
  Bytes slot(slot_length, 0);
  EncodeChainLink(link, slot.data());
  return slot;
}

// The header of a file image.
inline RecordFileHeader HeaderOf(const Bytes& file) {
  return DecodeRecordFileHeader(file.data());
}

inline void PrintTo(const RecordFileHeader& header, std::ostream* os) {
  *os << "{first_free " << header.first_free << ", free_count " << header.free_count
      << ", root_page " << header.root_page << ", record_length " << header.record_length << "}";
}

}  // namespace regform
