// Repair of a damaged database, as regcheck --repair does it:
//
// 1. REGISTER.DAT: a file shorter than one slot (it holds no record) gets
//    a new header; a wrong header record_length is set to 1396; a partial
//    slot at the end is filled out with zeros and put on the deleted chain
//    (it never held a whole record); the deleted chain is cut at its first
//    bad link (a slot whose link names no slot is left live: it most likely
//    holds a record written over a free slot); a slot left off the chain
//    that holds what a removal leaves (a chain link, then zeros) and whose
//    keys no index holds is put back on it (a removal whose header was
//    never written); free_count is set to the chain's length. A live record
//    never becomes a free slot otherwise, whatever its first bytes hold.
//    The data file is written only where the scan found it faulty (or a
//    lost removal was found).
// 2. Each index the scan found faulty (its file, its tree, or its keys
//    against the records) is created anew and every live slot's key is
//    inserted in slot order, duplicates allowed, as the rebuild utility
//    does; then the file is closed. An index found sound is left as it is:
//    it names every live record once under its own key, and nothing the
//    data file's repair changes is named in a sound index.
// 3. The result is checked: the data file's header and chain, and each
//    index made anew, whole; an index left as it was is not read again.
//
// A sound database is left untouched. The repair runs the engine on the
// platform's files and heap; a fatal engine error goes to fatal_error, which
// ends the program.
#pragma once

#include <string>
#include <vector>

#include "check/database_check.h"
#include "engine/engine_state.h"
#include "platform/platform.h"

namespace regform {

struct RepairOutcome {
  std::vector<std::string> problems_before;  // findings of the first scan
  std::vector<std::string> changes;          // what the repair did
  std::vector<std::string> problems_after;   // findings of a scan after the repair
  bool repairable = true;      // false: the data file is missing, or a file is no regular file
  std::string not_repairable;  // why, when not repairable: "REGISTER.DAT is missing"
  // The system's error number when a file error stopped the repair of the
  // data file (a full disk, say); running the repair again continues it.
  int stopped_by = 0;
  bool Sound() const { return repairable && stopped_by == 0 && problems_after.empty(); }
};

// `progress`, when given, sees the scans and the index rebuilds.
RepairOutcome RepairDatabase(Platform& platform, FatalErrorHandler& fatal_error,
                             CheckProgress* progress = nullptr);
// The same, on the scan of the database as it is now (ScanDatabase), for a
// caller that has just checked it.
RepairOutcome RepairDatabase(Platform& platform, FatalErrorHandler& fatal_error, DatabaseScan scan,
                             CheckProgress* progress = nullptr);

// The same, with the repair's engine on memory of its own that is given back
// when it is done (for a program whose own engine runs again afterwards: its
// start-up allocates anew).
RepairOutcome RepairWithOwnMemory(Platform& platform, FatalErrorHandler& fatal_error,
                                  CheckProgress* progress = nullptr);
// The same, on the scan of the database as it is now.
RepairOutcome RepairWithOwnMemory(Platform& platform, FatalErrorHandler& fatal_error,
                                  DatabaseScan scan, CheckProgress* progress = nullptr);

// Whether a file error that stopped a repair is one of room: a full disk, a
// full quota, a file-size limit, or a write that fell short (the engine's
// error 101, which those cause). After one, space is to be freed before the
// repair is run again.
bool IsSpaceError(int system_error);
bool IsSpaceEngineError(uint16_t engine_code);

}  // namespace regform
