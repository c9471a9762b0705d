// The maintenance utilities of F10: rebuild the index of the field that
// holds the cursor from the data file, dump the data file to REGISTER.Lod,
// and load the records of REGISTER.Lod into the data file.
//
// REGISTER.Lod, the transfer file
// -------------------------------
// A plain sequence of 1396-byte blocks, each the exact image of one
// RegisterRecord as REGISTER.DAT stores it (the 4-byte chain_link, then
// fields 1..34, each a length byte and `length` characters). There is no
// header, no count, no end marker and no check value: a file of n records is
// 1396 * n bytes long. The dump writes one block per live record of the data
// file in slot order from slot 1 up; the load reads blocks from the start and
// adds each whole one as a new record. A trailing part shorter than a block
// is not loaded.
//
// A dump never destroys the previous one: it is written as REGISTER.Lod.new,
// committed, and then renamed over REGISTER.Lod in one step (the directory
// synced). A dump cut short, by an error or by the end of the program,
// leaves the old REGISTER.Lod whole; after an error the new file is removed,
// and one left by a killed program is replaced by the next dump.
//
// Deleted slots
// -------------
// The data file marks a deleted slot only by its place on the deleted chain
// that starts in the header (first_free, then the link in bytes 0..3 of each
// deleted slot, -1 at the end). The rebuild and the dump follow that chain
// once, into a bitmap of the file's slots, and leave those slots out: an
// index never gets a key for a deleted slot, and a dump never hands one to a
// later load. A chain that leaves the file or runs longer than the file has
// slots is a damaged file: error 1006 through ReportDamagedFile, which ends
// the program in the engine's fatal error.
//
// The utilities read records into the form's own record buffer and count
// with the form's current_record; shown_record ends as the last record read
// or stored, so the form shows that one afterwards (and Update and Delete
// among equal keys act on it).

#include "form/utilities.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/deleted_chain.h"
#include "engine/file_format.h"
#include "form/commands.h"
#include "form/database_files.h"
#include "form/field_editor.h"
#include "form/index_rebuild.h"
#include "form/progress.h"
#include "platform/key_codes.h"

namespace regform {

namespace {

constexpr uint8_t RebuildKey = key::F1, LoadKey = key::F2, DumpKey = key::F3;
constexpr int MenuLine = 24;
constexpr int StatusLine = 25;
constexpr int ImageColumns = 79;
constexpr int LoadBatch = 64;  // records stored with one write

void WriteAt(FormApp& app, int column, int line, const char* text) {
  app.message_line.Assign(text);
  Console& console = *app.platform->console;
  console.GotoXY(column, line);
  console.Write(app.message_line.chars, app.message_line.length);
}

// Slots 1..slot_count-1 that lie on the deleted chain. Stays empty when the
// chain is empty, so a file without deleted slots costs no memory.
class DeletedSlots final : private ChainSlots {
 public:
  explicit DeletedSlots(FormApp& app);
  bool Contains(RecordNumber slot) const {
    return !deleted_.empty() && deleted_[static_cast<size_t>(slot)];
  }
  const std::vector<bool>& Slots() const { return deleted_; }

 private:
  bool ReadLink(int32_t slot, int32_t& link) override;
  void Take(int32_t slot) override { deleted_[static_cast<size_t>(slot)] = true; }
  bool Taken(int32_t slot) const override { return deleted_[static_cast<size_t>(slot)]; }

  RecordFile& data_;
  std::vector<bool> deleted_;
};

// A link outside the file, or one back to a slot already on the chain (a
// chain longer than the file), is damage: reported for the slot that holds
// it (0 for the header).
DeletedSlots::DeletedSlots(FormApp& app) : data_(app.register_data) {
  const RecordNumber slot_count = RecordFileSize(data_);
  // An empty chain, or a data file that is not open (no slots at all, and
  // nothing to walk): no slot is left out.
  if (data_.first_free == EndOfChain || slot_count < 1) return;
  deleted_.assign(static_cast<size_t>(slot_count), false);
  const ChainWalk walk = WalkDeletedChain(*this, data_.first_free, slot_count, INT32_MAX);
  if (walk.end != ChainEnd::Terminated) ReportDamagedFile(data_, walk.holder);
}

bool DeletedSlots::ReadLink(int32_t slot, int32_t& link) {
  RegisterRecord slot_bytes;
  ReadRecord(data_, slot, &slot_bytes);
  link = DecodeChainLink(slot_bytes.bytes);
  return true;
}

// The rebuild's count of slots on line 25, shown once the index is created.
class RebuildProgress final : public RebuildObserver {
 public:
  explicit RebuildProgress(FormApp& app) : app_(app) {}
  void Begin(RecordNumber last_slot) override {
    progress_.emplace(app_, "Rebuilding index", last_slot);
  }
  void SlotDone(RecordNumber slot) override { progress_->Advance(slot); }
  void Finish() {
    if (progress_) progress_->Finish();
  }

 private:
  FormApp& app_;
  std::optional<WorkProgress> progress_;
};

// Creates the index anew and enters the key of every live record, read into
// the form's record buffer under the form's current_record.
void FillIndex(FormApp& app, const IndexFile& of_field) {
  DeletedSlots deleted(app);
  RebuildProgress progress(app);
  const RebuildResult result =
      RebuildIndexFile({app.register_data, app.*of_field.index, of_field, deleted.Slots(),
                        app.record, app.current_record, &progress});
  if (!result.created) {
    app.message_line.Assign("Index Could Not Be opened/Created");
    return;
  }
  if (result.keys > 0) app.shown_record = app.current_record;
  progress.Finish();
}

bool WriteBlock(FileSystem& files, FileHandle handle, const RegisterRecord& record) {
  int error = 0;
  size_t written = files.Write(handle, record.bytes, FormRecordLength, &error);
  return error == 0 && written == FormRecordLength;
}

// Writes every live record to the open transfer file; false when a write
// failed (the dump then stops writing).
bool DumpRecords(FormApp& app, FileHandle lod, const DeletedSlots& deleted) {
  FileSystem& files = *app.platform->files;
  RecordNumber last = RecordFileSize(app.register_data) - 1;
  WorkProgress progress(app, "Dumping data", last);
  bool ok = true;
  for (RecordNumber slot = 1; slot <= last && ok; ++slot) {
    if (!deleted.Contains(slot)) {
      app.current_record = slot;
      ShowStoredRecord(app, slot);
      ok = WriteBlock(files, lod, app.record);
    }
    progress.Advance(slot);
  }
  progress.Finish();
  return ok;
}

// Reopens the data file by the name "REGISTER.dat" (the case-blind file
// system finds REGISTER.DAT), so that its header is on disk and read back.
// The new handle is opened before the old one is given up: a data file that
// cannot be reopened stays open as it was. False in that case.
bool ReopenDataFile(FormApp& app) {
  FlushRecordFile(app.register_data);
  const ShortString<MaxFileNameLength> name = FileName(DataFileReopenName);
  RecordFile reopened;
  OpenRecordFile(reopened, name.Raw(), FormRecordLength);
  if (!LastOpOk()) return false;
  CloseRecordFile(app.register_data);
  app.register_data = reopened;
  return true;
}

// Adds every whole block of the open transfer file as a new record; false
// when a read failed. Blocks are read one by one, as ever, and stored
// LoadBatch at a time, so that the new records reach the data file in large
// writes. The record buffer ends as reading block by block into it leaves
// it: the last whole block, with the bytes of a partial one over its start.
bool LoadRecords(FormApp& app, FileHandle lod) {
  static RegisterRecord batch[LoadBatch];
  FileSystem& files = *app.platform->files;
  int error = 0;
  int64_t length = files.Length(lod, &error);
  int64_t total = length > 0 ? length / FormRecordLength : 0;
  WorkProgress progress(app, "Loading data", total);
  bool ok = true;
  int64_t done = 0;
  for (bool more = true; more;) {
    int count = 0;
    size_t got = 0;
    while (count < LoadBatch) {
      got = files.Read(lod, batch[count].bytes, FormRecordLength, &error);
      if (error != 0) ok = false;
      if (error != 0 || got != FormRecordLength) break;
      ++count;
    }
    more = count == LoadBatch;
    if (count > 0) {
      InsertRecords(app.register_data, batch, count, app.current_record);
      app.shown_record = app.current_record;
      app.record = batch[count - 1];
    }
    if (!more) std::memcpy(app.record.bytes, batch[count].bytes, got);
    for (int i = 0; i < count; ++i) progress.Advance(++done);
  }
  progress.Finish();
  return ok;
}

}  // namespace

void UtilityMenu(FormApp& app) {
  WriteAt(app, 1, MenuLine, " F1-Rebuild Index F2-Load Data  F3-Dump Data");
  WriteAt(app, 1, StatusLine, "Enter option and depress Enter key");
  EditFields(app);
  switch (app.last_key) {
    case RebuildKey:
      RebuildIndex(app, app.current_field);
      break;
    case LoadKey:
      LoadData(app);
      break;
    case DumpKey:
      DumpData(app);
      break;
    default:
      app.message_line.Assign(" Invalid Option");
  }
  Console& console = *app.platform->console;
  console.GotoXY(1, MenuLine);
  for (int column = 0; column < ImageColumns; ++column) {
    console.Write(app.screen_image[MenuLine - 1][column]);
  }
}

void RebuildIndex(FormApp& app, int field_number) {
  if (const IndexFile* of_field = IndexFileOf(field_number)) {
    FillIndex(app, *of_field);
  } else {
    app.message_line.Assign("Cursor not on Index Field");
  }
  FlushFormFiles(app);
}

void DumpData(FormApp& app) {
  DeletedSlots deleted(app);
  CloseIndexFiles(app);
  FileSystem& files = *app.platform->files;
  FileHandle lod = NoFile;
  bool ok = files.Create(TransferFileNewName, &lod) == 0;
  if (ok) {
    ok = DumpRecords(app, lod, deleted);
    ok = files.Commit(lod) == 0 && ok;
    ok = files.Close(lod) == 0 && ok;
    ok = ok && files.Rename(TransferFileNewName, TransferFileName) == 0;
    if (!ok) files.Remove(TransferFileNewName);
  }
  if (!ok) app.message_line.Assign("Error Dumping File");
  OpenIndexFiles(app);
}

void LoadData(FormApp& app) {
  CloseIndexFiles(app);
  bool ok = ReopenDataFile(app);
  if (ok) {
    FileSystem& files = *app.platform->files;
    FileHandle lod = NoFile;
    ok = files.OpenReadOnly(TransferFileName, &lod) == 0;
    if (ok) {
      ok = LoadRecords(app, lod);
      files.Close(lod);
    }
  }
  OpenIndexFiles(app);
  for (int field_number = 1; field_number <= FormFieldCount; ++field_number) {
    RebuildIndex(app, field_number);
  }
  // The rebuilds leave "Cursor not on Index Field"; a failed load says so
  // instead.
  if (!ok) app.message_line.Assign("Error Loading File");
}

}  // namespace regform
