// Encoding and decoding of the engine's file formats (see file_format.h).
#include "engine/file_format.h"

namespace regform {

// Only bytes 0 to 13 are written; a caller that wants the rest of the header slot zero must clear
// it itself.
void EncodeRecordFileHeader(const RecordFileHeader& header, uint8_t* bytes) {
  PutInt32(bytes + HeaderFirstFreeAt, header.first_free);
  PutInt32(bytes + HeaderFreeCountAt, header.free_count);
  PutInt32(bytes + HeaderRootPageAt, header.root_page);
  PutUint16(bytes + HeaderRecordLengthAt, header.record_length);
}

// No value is checked here: a negative free_count or an odd record_length comes back exactly as
// stored.
RecordFileHeader DecodeRecordFileHeader(const uint8_t* bytes) {
  RecordFileHeader header;
  header.first_free = GetInt32(bytes + HeaderFirstFreeAt);
  header.free_count = GetInt32(bytes + HeaderFreeCountAt);
  header.root_page = GetInt32(bytes + HeaderRootPageAt);
  header.record_length = GetUint16(bytes + HeaderRecordLengthAt);
  return header;
}

// i counts from 1: with key length 2, item 3 begins at 5 + 11 * 2 = 27. key points into page, so
// it is valid only while page's bytes are.
FileItem DecodeFileItem(const uint8_t* page, int key_length, int i) {
  const uint8_t* item = page + FileItemOffset(key_length, i);
  FileItem decoded;
  decoded.record_number = GetInt32(item + ItemRecordNumberAt);
  decoded.child_page = GetInt32(item + ItemChildPageAt);
  decoded.key = item + ItemKeyAt;
  return decoded;
}

}  // namespace regform
