// A data file and its indexes flushed as one. The writes are those of
// FlushRecordFile on the data file followed by FlushKeyIndex on each index,
// in that order (the data file's header; then each index's changed pages in
// buffer order and its header); only the commits differ: instead of one
// after each file's writes, all the files are committed at once when every
// write has been made (FileSystem::CommitAll), so that the disk can serve
// them with one flush. A failed commit is reported for the first file, in
// that order, whose commit failed, as FlushRecordFile reports it (the
// system's error number, record 0).
#pragma once

#include "engine/key_index.h"
#include "engine/record_file.h"

namespace regform {

constexpr int MaxJointIndexes = 3;  // most indexes flushed with one data file

void FlushJointly(RecordFile& data, KeyIndex* const* indexes, int index_count);

template <int IndexCount>
void FlushJointly(RecordFile& data, KeyIndex* const (&indexes)[IndexCount]) {
  static_assert(IndexCount <= MaxJointIndexes);
  FlushJointly(data, indexes, IndexCount);
}

}  // namespace regform
