// Helpers for the index tests: keys as the engine takes them, and a fixture
// that creates indexes on the fake disk and checks the files they leave with
// the index file check of regcheck. File images are read and damaged through
// tests/support/file_images.h.
#pragma once

#include <cstdint>
#include <string>

#include "check/index_walk.h"
#include "engine/internal/page_cache.h"
#include "engine/key_index.h"
#include "engine/key_update.h"
#include "engine/short_string.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/file_images.h"

namespace regform {

using Key = ShortString<MaxKeyLength>;

inline Key MakeKey(const std::string& text) {
  Key key;
  key.Assign(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  return key;
}

// Zero-padded decimal of the given width: keys that sort like their numbers.
inline Key NumberKey(long value, int width) {
  std::string text = std::to_string(value);
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
  return MakeKey(text);
}

// An index file as the check found it.
struct CheckedIndex {
  IndexFileCheck check;
  Findings findings;
  bool Ok() const { return findings.empty(); }
  const IndexWalk& walk() const { return check.walk; }
  // The findings, one a line.
  std::string Report() const {
    std::string text;
    for (const std::string& line : findings.Lines()) text += line + "\n";
    return text;
  }
};

class IndexFixture : public EngineFixture {
 protected:
  // Checks an index file on the fake disk: everything regcheck checks, with
  // the index's own duplicates setting, and the zero bytes after the header.
  CheckedIndex CheckIndex(const char* name, int key_length, bool duplicates,
                          bool collect_items = true) {
    IndexRules rules;
    rules.allow_duplicates = duplicates;
    rules.collect_items = collect_items;
    rules.zero_header_tail = true;
    CheckedIndex checked;
    checked.check = CheckIndexFile(platform.files, name, key_length, rules, checked.findings);
    return checked;
  }
  void Create(KeyIndex& index, const char* name, int key_length, bool duplicates) {
    const auto file_name = FileName(name);
    CreateKeyIndex(index, file_name.Raw(), static_cast<uint8_t>(key_length), duplicates);
  }
  void Open(KeyIndex& index, const char* name, int key_length, bool duplicates) {
    const auto file_name = FileName(name);
    OpenKeyIndex(index, file_name.Raw(), static_cast<uint8_t>(key_length), duplicates);
  }
  // Insert and Remove expect success. A failure is fatal for the test but
  // ends only the helper: a caller whose next steps build on the change
  // wraps the call in ASSERT_NO_FATAL_FAILURE to stop there.
  void Insert(KeyIndex& index, const Key& key, RecordNumber record) {
    Key copy = key;
    InsertKey(index, record, copy.Raw());
    ASSERT_TRUE(LastOpOk()) << "insert " << key.Str() << " " << record;
  }
  void Remove(KeyIndex& index, const Key& key, RecordNumber record) {
    Key copy = key;
    RemoveKey(index, record, copy.Raw());
    ASSERT_TRUE(LastOpOk()) << "remove " << key.Str() << " " << record;
  }
  // Keys first..last as NumberKey(i, width), record i, ascending; stops at
  // the first insert that fails.
  void InsertAscending(KeyIndex& index, int first, int last, int width) {
    for (int i = first; i <= last; ++i) {
      ASSERT_NO_FATAL_FAILURE(Insert(index, NumberKey(i, width), i));
    }
  }
};

}  // namespace regform
