#include "fuzz/fuzz_input.h"

#include <algorithm>

#include "form/database_files.h"

namespace regform {

FuzzInput SplitFuzzInput(const uint8_t* data, size_t size) {
  FuzzInput input;
  size_t lengths[3] = {0, 0, 0};
  size_t at = 0;
  for (size_t& length : lengths) {
    if (at + 2 <= size) length = data[at] | data[at + 1] << 8;
    at = std::min(at + 2, size);
  }
  std::vector<uint8_t>* files[3] = {&input.data_file, &input.entry_index, &input.title_index};
  for (int i = 0; i < 3; ++i) {
    const size_t take = std::min(lengths[i], size - at);
    files[i]->assign(data + at, data + at + take);
    at += take;
  }
  input.rest = data + at;
  input.rest_size = size - at;
  return input;
}

void PlantFuzzFiles(const FuzzInput& input, FakeFileSystem& files) {
  if (!input.data_file.empty()) files.Contents(DataFileName) = input.data_file;
  if (!input.entry_index.empty()) files.Contents(EntryIndexFile.file_name) = input.entry_index;
  if (!input.title_index.empty()) files.Contents(TitleIndexFile.file_name) = input.title_index;
}

}  // namespace regform
