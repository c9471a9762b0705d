/*
 * Writes the data file's header, then each index's changed pages and header, and commits every
 * file in one CommitAll call before checking each file's result in the same order.
 */
#include "engine/joint_flush.h"

#include "engine/internal/page_cache.h"
#include "engine/internal/record_slots.h"

namespace regform {

void FlushJointly(RecordFile& data, KeyIndex* const* indexes, int index_count) {
  // Slot 0 is the data file and slots 1 to index_count are the indexes, so results[i] belongs to
  // files[i].
  RecordFile* files[MaxJointIndexes + 1] = {&data};
  FileHandle handles[MaxJointIndexes + 1] = {data.file.handle};
  int results[MaxJointIndexes + 1];
  WriteRecordFileHeader(data);
  for (int i = 0; i < index_count; ++i) {
    WriteBackPages(*indexes[i]);
    WriteRecordFileHeader(indexes[i]->record_file);
    files[i + 1] = &indexes[i]->record_file;
    handles[i + 1] = files[i + 1]->file.handle;
  }
  Engine().files->CommitAll(handles, index_count + 1, results);
  for (int i = 0; i <= index_count; ++i) {
    Engine().error_code = SystemErrorCode(results[i]);
    CheckIo(*files[i], 0);
  }
}

}  // namespace regform
