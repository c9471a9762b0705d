// Read-only slot access and the deleted-chain walk of the database checker.
#include "tools/slot_file.h"

#include <cstdio>
#include <cstring>

namespace regform {

// Printable ASCII other than the double quote and backslash is kept, and every other byte becomes
// \xHH. For example, byte 10 becomes \x0A.
std::string Printable(const uint8_t* bytes, size_t size) {
  std::string text = "\"";
  for (size_t i = 0; i < size; ++i) {
    const uint8_t c = bytes[i];
    if (c >= 32 && c < 127 && c != '"' && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      text += escaped;
    }
  }
  return text + "\"";
}

bool SlotFile::Open(FileSystem& files, const char* name, uint32_t slot_length) {
  files_ = &files;
  slot_length_ = slot_length;
  error_ = files.OpenReadOnly(name, &handle_);
  if (error_ != 0) {
    handle_ = NoFile;
    return false;
  }
  int error = 0;
  length_ = files.Length(handle_, &error);
  // A negative length means failure; if no error code came with it, -1 is stored.
  if (length_ < 0) {
    error_ = error != 0 ? error : -1;
    length_ = 0;
    return false;
  }
  // A trailing partial slot is not counted. With a length of 2L+100 there are 2 slots.
  const int64_t slots = slot_length == 0 ? 0 : length_ / slot_length;
  slot_count_ = slots > INT32_MAX ? INT32_MAX : static_cast<int32_t>(slots);
  std::vector<uint8_t> bytes;
  if (slot_count_ >= 1 && ReadSlot(0, bytes) && bytes.size() >= 14) {
    header_.first_free = GetInt32(&bytes[0]);
    header_.free_count = GetInt32(&bytes[4]);
    header_.root_page = GetInt32(&bytes[8]);
    header_.record_length = GetUint16(&bytes[12]);
  } else if (slot_count_ >= 1) {
    // A slot_count of 0 makes every later read fail.
    slot_count_ = 0;  // the header could not be read: treat as too short
  }
  // The call also succeeds for a file shorter than one slot; slot_count is then 0 and the header
  // keeps its defaults.
  return true;
}

SlotFile::~SlotFile() {
  if (handle_ != NoFile) files_->Close(handle_);
}

bool SlotFile::ReadSlot(int32_t n, std::vector<uint8_t>& bytes) {
  // bytes is resized and zeroed even when the read fails.
  bytes.assign(slot_length_, 0);
  if (handle_ == NoFile || n < 0 || n >= slot_count_) return false;
  if (files_->Seek(handle_, static_cast<int64_t>(n) * slot_length_) != 0) return false;
  int error = 0;
  return files_->Read(handle_, bytes.data(), slot_length_, &error) == slot_length_;
}

bool SlotFile::ReadLink(int32_t n, int32_t& link) {
  uint8_t bytes[4];
  // Slot 0 is the header and is never read as a chain member.
  if (handle_ == NoFile || n < 1 || n >= slot_count_ || slot_length_ < 4) return false;
  if (files_->Seek(handle_, static_cast<int64_t>(n) * slot_length_) != 0) return false;
  int error = 0;
  if (files_->Read(handle_, bytes, 4, &error) != 4) return false;
  link = GetInt32(bytes);
  return true;
}

// The walk starts at first_free, and each slot's first four bytes name the next slot. It stops at
// -1, at a link out of range, or at a slot seen before. holder is the slot that named next, with 0
// meaning the header.
DeletedChain SlotFile::FollowChain() {
  DeletedChain chain;
  std::vector<bool> on_chain(slot_count_ > 0 ? slot_count_ : 0, false);
  int32_t holder = 0;
  int32_t next = header_.first_free;
  while (next != -1) {
    int32_t link = 0;
    if (next < 1 || next >= slot_count_ || !ReadLink(next, link)) {
      chain.end = ChainEnd::OutOfRange;
      chain.bad_link = next;
      chain.bad_link_holder = holder;
      return chain;
    }
    // A slot whose own link names no slot is not taken as deleted: it is
    // most likely a record written over a slot that was on the chain.
    if (link != -1 && (link < 1 || link >= slot_count_)) {
      chain.end = ChainEnd::OutOfRange;
      chain.bad_link = link;
      chain.bad_link_holder = next;
      return chain;
    }
    // The slot is added before the cycle check, so slots ends with the slot that closes the cycle.
    chain.slots.push_back(next);
    on_chain[next] = true;
    if (link != -1 && on_chain[link]) {
      chain.end = ChainEnd::Cycle;
      chain.bad_link = link;
      chain.bad_link_holder = next;
      return chain;
    }
    holder = next;
    next = link;
  }
  return chain;
}

}  // namespace regform
