// The name generator for typed tests whose types each carry a Name: a case
// then reads Suite/Linux.Test rather than Suite/0.Test.
#pragma once

#include <string>

namespace regform {

struct KindName {
  template <typename Kind>
  static std::string GetName(int) {
    return Kind::Name;
  }
};

}  // namespace regform
