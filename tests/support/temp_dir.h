// A fresh temporary directory for one test, removed with its files at the end.
#pragma once

#include <string>
#include <vector>

namespace regform {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // Names in the directory, sorted.
  std::string Listing() const;
  std::string Read(const std::string& name) const;
  void Write(const std::string& name, const std::string& contents) const;

 private:
  std::string path_;
};

// Names sorted and joined by single spaces, as Listing shows a directory.
std::string SortedListing(std::vector<std::string> names);

}  // namespace regform
