/*
 * Makes a unique directory under the system temporary path with mkdtemp, reads and writes whole
 * files in it by name, lists it sorted, and removes it with everything in it on destruction.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

namespace regform {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "regform-XXXXXX").string();
  // mkdtemp fills the XXXXXX in place inside pattern's buffer; a failure is recorded as a
  // non-fatal test failure and the test goes on.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a temporary directory";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return SortedListing(std::move(names));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(*this / name, std::ios::binary);
  std::stringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

std::string SortedListing(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  std::string listing;
  // The separator goes only between names: {"b", "a"} gives "a b", and no names give "".
  for (const auto& name : names) listing += (listing.empty() ? "" : " ") + name;
  return listing;
}

void TempDir::Write(const std::string& name, const std::string& contents) const {
  // The temporary stream truncates an existing file, writes the contents and closes at the end of
  // the statement.
  std::ofstream(*this / name, std::ios::binary) << contents;
}

}  // namespace regform
