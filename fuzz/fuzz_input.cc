/*
 * Splits a fuzz input into three database files planted on a fresh fake platform, then hands every
 * byte left over to a ByteReader as operations.
 */
#include "fuzz/fuzz_input.h"

#include <algorithm>
#include <utility>

#include "register/database_files.h"

namespace regform {

FuzzDatabase PlantFuzzInput(const uint8_t* data, size_t size) {
  size_t lengths[3] = {0, 0, 0};
  size_t at = 0;
  for (size_t& length : lengths) {
    // Bytes 0x10 0x01 give 0x0110 = 272; with fewer than two bytes left the length stays 0.
    if (at + 2 <= size) length = data[at] | data[at + 1] << 8;
    at = std::min(at + 2, size);
  }
  auto fake = std::make_unique<FakePlatform>();
  const char* names[3] = {DataFileName, EntryIndexFile.file_name, TitleIndexFile.file_name};
  for (int i = 0; i < 3; ++i) {
    // A length past the input's end takes only what remains, so later files get nothing.
    const size_t take = std::min(lengths[i], size - at);
    if (take > 0) fake->files.Contents(names[i]).assign(data + at, data + at + take);
    at += take;
  }
  return FuzzDatabase{std::move(fake), ByteReader(data + at, size - at)};
}

}  // namespace regform
