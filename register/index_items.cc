// The walk of an index with its records asked for ahead (index_items.h).
#include "register/index_items.h"

#include <cstring>

namespace regform {

IndexItems::IndexItems(RegisterDatabase& database, IndexId id, int field_number)
    : database_(database), id_(id), field_number_(field_number) {}

void IndexItems::ReadAhead() {
  if (ended_) return;
  Item& item = ring_[(first_ + count_) % Lookahead];
  const KeyLookup lookup = started_ ? KeyLookup::Next : KeyLookup::Nearest;
  if (!started_) item.key[0] = 0;  // the empty key: the first item
  started_ = true;
  if (database_.Look(id_, lookup, item.number, item.key) != LookupOutcome::Found) {
    ended_ = true;
    return;
  }
  database_.PrefetchRecord(item.number, field_number_);
  ++count_;
}

bool IndexItems::Next(RecordNumber& number, uint8_t* key) {
  while (count_ < Lookahead && !ended_) ReadAhead();
  if (count_ == 0) return false;
  const Item& item = ring_[first_];
  number = item.number;
  std::memcpy(key, item.key, static_cast<size_t>(item.key[0]) + 1);
  first_ = (first_ + 1) % Lookahead;
  --count_;
  return true;
}

}  // namespace regform
