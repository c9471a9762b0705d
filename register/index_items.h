// The items of an index in key order, from its first, each with its record
// asked for ahead: the walk runs Lookahead items ahead of its caller and
// hands each one's record number, or one field of it, to
// RegisterDatabase::PrefetchRecord as it reads the item, so that the reads
// of records that lie scattered over a large data file (ENTRY order is not
// slot order) overlap instead of each waiting for memory in turn. The
// export and its check of the ENTRY index walk this way.
//
// Promises: the items are those that stepping the index from its first key
// gives, in that order; the index's position runs ahead of the items handed
// out and stands at its end once the last one is; nothing grows with the
// index.
#pragma once

#include "register/register_database.h"

namespace regform {

class IndexItems {
 public:
  // `field_number` names the field of each record that is read (0: the
  // whole record).
  IndexItems(RegisterDatabase& database, IndexId id, int field_number = 0);
  // The next item: its record number and its key (room for MaxKeyLength + 1
  // bytes, a length byte first); false after the last.
  bool Next(RecordNumber& number, uint8_t* key);

 private:
  static constexpr int Lookahead = 16;
  struct Item {
    RecordNumber number = 0;
    uint8_t key[MaxKeyLength + 1] = {};
  };
  // Reads one more item of the index into the ring, when there is one.
  void ReadAhead();

  RegisterDatabase& database_;
  IndexId id_;
  int field_number_;
  Item ring_[Lookahead];
  int first_ = 0, count_ = 0;
  bool started_ = false, ended_ = false;
};

}  // namespace regform
