// The index rebuild (see index_rebuild.h).
#include "register/index_rebuild.h"

#include "engine/key_index.h"
#include "engine/key_update.h"

namespace regform {
namespace {

bool IsDeleted(const std::vector<bool>& deleted, RecordNumber slot) {
  return static_cast<size_t>(slot) < deleted.size() && deleted[static_cast<size_t>(slot)];
}

}  // namespace

RebuildResult RebuildIndexFile(const IndexRebuild& rebuild) {
  RebuildResult result;
  KeyIndex& index = rebuild.index;
  if (index.record_file.file.handle != NoFile) CloseKeyIndex(index);
  const ShortString<MaxFileNameLength> name = FileName(rebuild.file.file_name);
  CreateKeyIndex(index, name.Raw(), rebuild.file.key_length, true);
  if (!LastOpOk()) return result;
  result.created = true;
  // The new index's pages are written and read again and again: they stay
  // in memory until the end, where the file gets exactly their bytes.
  BeginBulkWrites(index.record_file);
  const RecordNumber last = RecordFileSize(rebuild.data) - 1;
  if (rebuild.observer != nullptr) rebuild.observer->Begin(last);
  for (RecordNumber slot = 1; slot <= last; ++slot) {
    if (!IsDeleted(rebuild.deleted, slot)) {
      rebuild.record_number = slot;
      ReadRecord(rebuild.data, slot, &rebuild.record);
      InsertKey(index, rebuild.record_number,
                FieldBytes(rebuild.record, rebuild.file.field_number));
      ++result.keys;
    }
    if (rebuild.observer != nullptr) rebuild.observer->Advance(slot);
  }
  EndBulkWrites(index.record_file);
  if (rebuild.observer != nullptr) rebuild.observer->End();
  return result;
}

}  // namespace regform
