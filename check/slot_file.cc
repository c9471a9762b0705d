// Read-only slot access, the deleted chain and the record file faults of the
// database checker.
#include "check/slot_file.h"

#include <cstdint>
#include <cstring>

namespace regform {

// NotRegularFile is told apart from system error numbers, which strerror turns into text.
std::string OpenFailure(const char* name, int error) {
  if (error == NotRegularFile) {
    return std::string(name) + ": is not a regular file (a FIFO or a device); not opened";
  }
  return std::string(name) + ": cannot be opened (" + std::strerror(error) + ")";
}

std::string ShorterThanOneSlot(const char* name, int64_t length, uint32_t slot_length) {
  return std::string(name) + ": " + std::to_string(length) + " bytes is shorter than one " +
         std::to_string(slot_length) + "-byte slot";
}

void CheckSlotFile(SlotFile& file, const char* name, uint32_t slot_length, bool check_root,
                   const DeletedChain& chain, Findings& findings) {
  const std::string prefix = std::string(name) + ": ";
  // 1000 bytes with 96-byte slots leaves 40, reported as a partial slot.
  const int64_t rest = file.length() % slot_length;
  if (rest != 0) {
    findings.Add(prefix + std::to_string(file.length()) + " bytes is not a whole number of " +
                 std::to_string(slot_length) + "-byte slots (" + std::to_string(rest) +
                 " bytes of a partial slot at the end)");
  }
  const RecordFileHeader& header = file.header();
  if (header.record_length != slot_length) {
    findings.Add(prefix + "header record_length is " + std::to_string(header.record_length) +
                 ", should be " + std::to_string(slot_length));
  }
  // The range runs from 0 to slot_count - 1, so a root_page of 0 passes.
  if (check_root && (header.root_page < 0 || header.root_page >= file.slot_count())) {
    findings.Add(prefix + "header root_page " + std::to_string(header.root_page) +
                 " names no page of the file (" + std::to_string(file.slot_count()) + " slots)");
  }
  const ChainWalk& walk = chain.walk;
  // A holder of 0 means the bad link came from the header's first_free field; any other number
  // means it came from that slot's link.
  const std::string holder = walk.holder == 0 ? std::string("header first_free")
                                              : "link of slot " + std::to_string(walk.holder);
  if (walk.end == ChainEnd::BadLink) {
    findings.Add(prefix + "deleted chain: " + holder + " is " + std::to_string(walk.bad_link) +
                 ", which names no slot of the file (" + std::to_string(file.slot_count()) +
                 " slots)");
  } else if (walk.end == ChainEnd::Cycle) {
    findings.Add(prefix + "deleted chain: " + holder + " leads back to slot " +
                 std::to_string(walk.bad_link) + " (a cycle)");
  }
  // free_count is compared only when the chain ended normally. After a bad link or a cycle, the
  // collected slots stop short of the whole chain.
  if (walk.end == ChainEnd::Terminated &&
      header.free_count != static_cast<int32_t>(chain.slots.size())) {
    findings.Add(prefix + "header free_count is " + std::to_string(header.free_count) +
                 ", but the deleted chain holds " + std::to_string(chain.slots.size()) + " slots");
  }
}

// Returns false only when the file cannot be opened or its length told. A file too short for a
// header still opens, with slot_count_ 0, which callers test through has_header.
bool SlotFile::Open(FileSystem& files, const char* name, uint32_t slot_length) {
  files_ = &files;
  slot_length_ = slot_length;
  error_ = files.OpenReadOnly(name, &handle_);
  if (error_ != 0) {
    // handle_ is reset to NoFile so that reads, Prefetch and the destructor skip it.
    handle_ = NoFile;
    return false;
  }
  int error = 0;
  length_ = files.Length(handle_, &error);
  if (length_ < 0) {
    // Falls back to -1 when the length failed without a system error, so error_ is never 0 on this
    // failure.
    error_ = error != 0 ? error : -1;
    length_ = 0;
    return false;
  }
  // A zero slot length gives no slots instead of dividing by zero. Counts past INT32_MAX are
  // clamped so that slot numbers fit int32_t.
  const int64_t slots = slot_length == 0 ? 0 : length_ / slot_length;
  slot_count_ = slots > INT32_MAX ? INT32_MAX : static_cast<int32_t>(slots);
  std::vector<uint8_t> bytes;
  if (slot_count_ >= 1 && ReadSlot(0, bytes) && bytes.size() >= RecordFileHeaderSize) {
    header_ = DecodeRecordFileHeader(bytes.data());
  } else if (slot_count_ >= 1) {
    slot_count_ = 0;  // the header could not be read: treat as too short
  }
  return true;
}

SlotFile::~SlotFile() {
  if (handle_ != NoFile) files_->Close(handle_);
}

bool SlotFile::ReadSlot(int32_t n, std::vector<uint8_t>& bytes) {
  // bytes is always slot_length_ long and zero-filled, even when the read fails.
  bytes.assign(slot_length_, 0);
  return ReadSlot(n, bytes.data());
}

bool SlotFile::ReadSlot(int32_t n, uint8_t* bytes) {
  return ReadPart(n, 0, slot_length_, bytes);
}

void SlotFile::Prefetch(int32_t n, uint32_t offset, uint32_t size) {
  if (handle_ == NoFile || n < 0 || n >= slot_count_) return;
  files_->Prefetch(handle_, SlotOffset(n, slot_length_) + offset, size);
}

bool SlotFile::ReadPart(int32_t n, uint32_t offset, uint32_t size, uint8_t* bytes) {
  if (handle_ == NoFile || n < 0 || n >= slot_count_) return false;
  // Written as a subtraction so that offset plus size cannot wrap. With 96-byte slots, offset 90
  // and size 10: 10 > 6, so the read is refused.
  if (offset > slot_length_ || size > slot_length_ - offset) return false;
  if (files_->Seek(handle_, SlotOffset(n, slot_length_) + offset) != 0) return false;
  int error = 0;
  // A short read, such as a partial slot at the end of the file, counts as a failure.
  return files_->Read(handle_, bytes, size, &error) == size;
}

bool SlotFile::ReadLink(int32_t n, int32_t& link) {
  uint8_t bytes[ChainLinkSize];
  // Slot 0 holds the header, so only slots from 1 carry a chain link. The link is read from the
  // slot's first ChainLinkSize bytes.
  if (handle_ == NoFile || n < 1 || n >= slot_count_ || slot_length_ < ChainLinkSize) return false;
  if (files_->Seek(handle_, SlotOffset(n, slot_length_)) != 0) return false;
  int error = 0;
  if (files_->Read(handle_, bytes, ChainLinkSize, &error) != ChainLinkSize) return false;
  link = DecodeChainLink(bytes);
  return true;
}

namespace {

// The checker's view of the chain: links read straight from the file, the
// slots kept in chain order with a mark for each, so that a cycle is seen.
class CheckedChainSlots final : public ChainSlots {
 public:
  // on_chain_ has a bit per slot and is indexed directly, so Take and Taken need slot numbers
  // below slot_count.
  CheckedChainSlots(SlotFile& file, std::vector<int32_t>& slots)
      : file_(file), slots_(slots), on_chain_(file.slot_count() > 0 ? file.slot_count() : 0) {}
  bool ReadLink(int32_t slot, int32_t& link) override { return file_.ReadLink(slot, link); }
  // slots_ is the caller's vector, so the chain's slots land in it in the order they are taken.
  void Take(int32_t slot) override {
    slots_.push_back(slot);
    on_chain_[slot] = true;
  }
  bool Taken(int32_t slot) const override { return on_chain_[slot]; }

 private:
  SlotFile& file_;
  std::vector<int32_t>& slots_;
  std::vector<bool> on_chain_;
};

}  // namespace

// The walk starts at the header's first_free and fills chain.slots through the adapter as it goes.
DeletedChain SlotFile::FollowChain() {
  DeletedChain chain;
  CheckedChainSlots slots(*this, chain.slots);
  chain.walk = WalkDeletedChain(slots, header_.first_free, slot_count_, INT32_MAX);
  return chain;
}

}  // namespace regform
