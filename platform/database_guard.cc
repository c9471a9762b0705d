/*
 * Says the wait once on its first call, then stays silent, and never gives the wait up.
 */
#include "platform/database_guard.h"

namespace regform {

bool SayingWait::StillWaiting(const std::string& holder) {
  if (!said_) {
    std::fprintf(out_, "%s: waiting for the database, in use by %s\n", program_, holder.c_str());
    std::fflush(out_);
  }
  said_ = true;
  return false;
}

}  // namespace regform
