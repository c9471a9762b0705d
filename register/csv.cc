#include "register/csv.h"

#include <algorithm>
#include <cstring>

#include "register/printable_ascii.h"

namespace regform {
namespace {

// What a byte is to an unquoted field: special (a comma, a quote, CR or
// LF: it ends or opens the field's run of characters), and whether it is
// printable ASCII (32 to 126).
constexpr uint8_t SpecialByte = 1, NotPlainByte = 2;
struct ByteKinds {
  uint8_t table[256] = {};
  constexpr ByteKinds() {
    for (int ch = 0; ch < 256; ++ch) table[ch] = ch < 32 || ch > 126 ? NotPlainByte : 0;
    for (const unsigned char ch : {',', '"', '\r', '\n'}) table[ch] |= SpecialByte;
  }
};
constexpr ByteKinds Kinds;

// The first of the bytes [at, end) that is special, or end; *plain is
// cleared when a byte before it is not printable ASCII. Sixteen bytes at a
// time where the processor has SSE2.
const char* NextSpecial(const char* at, const char* end, bool* plain) {
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  for (; end - at >= 16; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, comma), _mm_cmpeq_epi8(bytes, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)));
    const int others = _mm_movemask_epi8(PrintableAsciiBytes(bytes)) ^ 0xFFFF;
    if (const int mask = _mm_movemask_epi8(hits)) {
      const int first = __builtin_ctz(mask);
      if ((others & ((1 << first) - 1)) != 0) *plain = false;
      return at + first;
    }
    if (others != 0) *plain = false;
  }
#endif
  for (; at < end; ++at) {
    const uint8_t kind = Kinds.table[static_cast<unsigned char>(*at)];
    if ((kind & SpecialByte) != 0) break;
    if (kind != 0) *plain = false;
  }
  return at;
}

}  // namespace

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

CsvReader::CsvReader(const std::string& text) : text_(text.data()), end_(text.size()) {}

CsvReader::CsvReader(CsvSource& source, size_t window) : source_(&source), last_(false) {
  window_.resize(window > 0 ? window : 1);
  text_ = window_.data();
}

void CsvReader::Refill() {
  // The row in hand starts at at_: what lies before it is read.
  if (at_ > 0) {
    std::memmove(window_.data(), text_ + at_, end_ - at_);
    end_ -= at_;
    at_ = 0;
  }
  // A row longer than the window: twice the room, so that reading it again
  // from its start costs no more than reading it once more.
  if (end_ == window_.size()) window_.resize(window_.size() * 2);
  text_ = window_.data();
  while (end_ < window_.size()) {
    const size_t got = source_->Read(window_.data() + end_, window_.size() - end_);
    if (got == 0) {
      last_ = true;
      break;
    }
    end_ += got;
  }
}

void CsvReader::SkipByteOrderMark() {
  while (!last_ && end_ < 3) Refill();
  if (end_ >= 3 && std::memcmp(text_, "\xEF\xBB\xBF", 3) == 0) at_ = 3;
}

// Whether the text ends at `at`. Where only the bytes in hand end there, the
// row in hand is cut short: it is read again once more of the text is in.
bool CsvReader::EndsAt(size_t at) {
  if (at < end_) return false;
  if (!last_) short_ = true;
  return true;
}

bool CsvReader::AtLineEnd() {
  if (EndsAt(at_)) return true;
  if (text_[at_] == '\n') return true;
  return text_[at_] == '\r' && !EndsAt(at_ + 1) && text_[at_ + 1] == '\n';
}

void CsvReader::SkipLineEnd() {
  if (at_ < end_ && text_[at_] == '\r') ++at_;
  if (at_ < end_ && text_[at_] == '\n') ++at_;
  ++line_;
}

bool CsvReader::Next(CsvRow& row) {
  if (!error_.what.empty()) return false;
  if (!started_) {
    started_ = true;
    SkipByteOrderMark();
  }
  for (;;) {
    const size_t start = at_;
    const int start_line = line_;
    const Outcome outcome = ReadRow(row);
    if (outcome != Outcome::CutShort) return outcome == Outcome::Row;
    at_ = start;
    line_ = start_line;
    short_ = false;
    Refill();
  }
}

CsvReader::Outcome CsvReader::ReadRow(CsvRow& row) {
  while (!EndsAt(at_) && AtLineEnd()) SkipLineEnd();
  if (short_) return Outcome::CutShort;
  if (EndsAt(at_)) return Outcome::End;
  row.line = line_;
  row.unquoted.clear();
  size_t count = 0;
  for (;;) {
    if (count == spans_.size()) spans_.emplace_back();
    if (count == row.plain.size()) row.plain.push_back(0);
    if (!ReadField(row, spans_[count], row.plain[count], int(count) + 1)) {
      return short_ ? Outcome::CutShort : Outcome::End;
    }
    ++count;
    if (AtLineEnd()) break;
    ++at_;  // the comma
  }
  if (short_) return Outcome::CutShort;
  row.plain.resize(count);
  row.fields.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const Span& span = spans_[i];
    row.fields[i] = {(span.unquoted ? row.unquoted.data() : text_) + span.begin, span.size};
  }
  if (at_ < end_) SkipLineEnd();
  return Outcome::Row;
}

bool CsvReader::Fail(int line, int value, const char* what) {
  if (!short_) error_ = {line, value, what};
  return false;
}

// Reads one field, the `value`th of its row, up to the comma or line end
// that follows it.
bool CsvReader::ReadField(CsvRow& row, Span& span, uint8_t& plain, int value) {
  plain = 0;
  if (!EndsAt(at_) && text_[at_] == '"') return ReadQuoted(row.unquoted, span, value);
  span = {at_, 0, false};
  bool plain_run = true;
  for (;;) {
    at_ = static_cast<size_t>(NextSpecial(text_ + at_, text_ + end_, &plain_run) - text_);
    if (AtLineEnd() || text_[at_] == ',') break;
    if (text_[at_] == '"') return Fail(line_, value, "a quote inside an unquoted value");
    ++at_;  // a CR that ends no line: part of the value
    plain_run = false;
  }
  span.size = at_ - span.begin;
  plain = plain_run ? 1 : 0;
  return true;
}

bool CsvReader::ReadQuoted(std::string& unquoted, Span& span, int value) {
  const int opened = line_;
  span = {unquoted.size(), 0, true};
  ++at_;
  for (;;) {
    const char* quote = static_cast<const char*>(std::memchr(text_ + at_, '"', end_ - at_));
    const size_t run_end = quote != nullptr ? static_cast<size_t>(quote - text_) : end_;
    line_ += static_cast<int>(std::count(text_ + at_, text_ + run_end, '\n'));
    unquoted.append(text_ + at_, run_end - at_);
    at_ = run_end;
    if (EndsAt(at_)) return Fail(opened, value, "a quoted value is never closed");
    ++at_;  // the quote
    if (EndsAt(at_) || text_[at_] != '"') break;
    unquoted += '"';  // a doubled quote
    ++at_;
  }
  span.size = unquoted.size() - span.begin;
  if (!AtLineEnd() && text_[at_] != ',') {
    return Fail(line_, value, "text after the closing quote of a value");
  }
  return true;
}

}  // namespace regform
