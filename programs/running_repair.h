// The repair a running form has made when a command finds that a program
// that is gone was cut short in a change of the database (database_turn.h):
// the repair of regcheck --repair, on an engine of its own memory, after
// which the form's engine goes on with its own. The form has given its
// files up first, so its page cache holds nothing the repair could
// outdate. A file error of the repair ends in `fatal_error` (the form's own
// fatal report).
#pragma once

#include "form/database_turn.h"
#include "platform/platform.h"

namespace regform {

class RunningRepair final : public DatabaseRecovery {
 public:
  RunningRepair(Platform& platform, FatalErrorHandler& fatal_error)
      : platform_(platform), fatal_error_(fatal_error) {}
  Result CheckAndRepair() override;

 private:
  Platform& platform_;
  FatalErrorHandler& fatal_error_;
};

}  // namespace regform
