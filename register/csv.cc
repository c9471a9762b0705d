#include "register/csv.h"

namespace regform {

void AppendCsvField(std::string& row, const std::string& value) {
  if (value.find_first_of(",\"\r\n") == std::string::npos) {
    row += value;
    return;
  }
  row += '"';
  for (char ch : value) {
    if (ch == '"') row += '"';
    row += ch;
  }
  row += '"';
}

CsvReader::CsvReader(const std::string& text) : text_(text) {
  if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
}

bool CsvReader::AtLineEnd() const {
  return at_ == text_.size() || text_[at_] == '\n' ||
         (text_[at_] == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n');
}

void CsvReader::SkipLineEnd() {
  if (at_ < text_.size() && text_[at_] == '\r') ++at_;
  if (at_ < text_.size() && text_[at_] == '\n') ++at_;
  ++line_;
}

bool CsvReader::Next(CsvRow& row) {
  while (at_ < text_.size() && AtLineEnd()) SkipLineEnd();
  if (!error_.what.empty() || at_ >= text_.size()) return false;
  row.line = line_;
  row.fields.clear();
  for (;;) {
    std::string field;
    if (!ReadField(field, int(row.fields.size()) + 1)) return false;
    row.fields.push_back(field);
    if (AtLineEnd()) break;
    ++at_;  // the comma
  }
  if (at_ < text_.size()) SkipLineEnd();
  return true;
}

bool CsvReader::Fail(int line, int value, const char* what) {
  error_ = {line, value, what};
  return false;
}

// Reads one field, the `value`th of its row, up to the comma or line end
// that follows it.
bool CsvReader::ReadField(std::string& field, int value) {
  if (at_ < text_.size() && text_[at_] == '"') {
    const int opened = line_;
    for (++at_;; ++at_) {
      if (at_ >= text_.size()) return Fail(opened, value, "a quoted value is never closed");
      const char ch = text_[at_];
      if (ch == '"' && at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
        ++at_;
      } else if (ch == '"') {
        ++at_;
        break;
      } else if (ch == '\n') {
        ++line_;
      }
      field += ch;
    }
    if (!AtLineEnd() && text_[at_] != ',') {
      return Fail(line_, value, "text after the closing quote of a value");
    }
    return true;
  }
  while (!AtLineEnd() && text_[at_] != ',') {
    if (text_[at_] == '"') return Fail(line_, value, "a quote inside an unquoted value");
    field += text_[at_++];
  }
  return true;
}

}  // namespace regform
