// The words for the errors of files (files.h).
#include "platform/files.h"

#include <cstring>

namespace regform {

const char* FileErrorText(int error) {
  switch (error) {
    case SymbolicLink:
      return "a symbolic link, not followed";
    case NotRegularFile:
      return "not a regular file";
    case NotOwnFile:
      return "owned by another user";
    default:
      return std::strerror(error);
  }
}

bool IsRefusal(int error) {
  return error == SymbolicLink || error == NotRegularFile || error == NotOwnFile;
}

}  // namespace regform
