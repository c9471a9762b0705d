// Whether the ENTRY index leads to every live record of the data file
// exactly once, each under its own ENTRY: the check an export in ENTRY order
// makes before it writes anything, so that it is whole or not made at all.
//
// The check walks REGISTER.I3 from its first key to its last and reads the
// ENTRY field of the record each item names (that field alone, asked for a
// few items ahead: index_items.h). An item must name a slot of the
// data file that is not deleted and that no item before it named, and its key must be that record's
// ENTRY as the index holds it (IndexKeyOf); at the end the items must have named every live record.
// It stops at the first item that breaks a rule.
//
// Promises: nothing is written; one bit per slot marks the records named
// (and, when the data file has deleted slots, one bit per slot marks them);
// nothing else grows with the database. The index's position is left at its
// end. A file error, or an index too damaged for the engine to walk, is the
// engine's fatal error, as everywhere.
#pragma once

#include <string>

#include "register/register_database.h"

namespace regform {

struct EntryCoverage {
  RecordNumber records = 0;  // live records of the data file
  // "" when every live record is named once under its ENTRY; otherwise what
  // is wrong, as a clause about REGISTER.I3 ("it names record 7 twice").
  std::string wrong;
  bool Whole() const { return wrong.empty(); }
};

EntryCoverage CheckEntryCoverage(RegisterDatabase& database);

}  // namespace regform
