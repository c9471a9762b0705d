// CSV: quoting on the way out, and rows, line numbers and errors on the way
// in, with the leniencies files from other programs need.
#include "register/csv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace regform {
namespace {

using namespace std::string_literals;

std::vector<std::string> Values(const CsvRow& row) {
  return {row.fields.begin(), row.fields.end()};
}

TEST(CsvTest, FieldsAreQuotedOnlyWhenTheyMustBe) {
  const struct {
    std::string value, written;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {" leading and trailing ", " leading and trailing "},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {"café ½", "café ½"},
  };
  for (const auto& c : cases) {
    std::string row = "x,";
    AppendCsvField(row, c.value);
    EXPECT_EQ(row, "x," + c.written) << c.value;
    // What is written reads back as the value.
    row += "\r\n";
    CsvReader reader(row);
    CsvRow read;
    ASSERT_TRUE(reader.Next(read)) << reader.error().what;
    EXPECT_EQ(Values(read), (std::vector<std::string>{"x", c.value}));
  }
}

struct ReadRow {
  int line;
  std::vector<std::string> fields;
};

// A text handed out `piece` bytes at a time.
class PieceSource final : public CsvSource {
 public:
  PieceSource(const std::string& text, size_t piece) : text_(text), piece_(piece) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t n = std::min({size, piece_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  const std::string& text_;
  size_t piece_, at_ = 0;
};

std::vector<ReadRow> ReadAll(CsvReader& reader) {
  std::vector<ReadRow> rows;
  CsvRow row;
  while (reader.Next(row)) rows.push_back({row.line, Values(row)});
  return rows;
}

TEST(CsvTest, RowsWithTheirLinesAndErrors) {
  const struct {
    const char* what;
    std::string text;
    std::vector<ReadRow> rows;
    CsvError error;  // line, value (from 1), what
  } cases[] = {
      {"empty", "", {}, {}},
      {"CR LF", "a,b\r\n1,2\r\n", {{1, {"a", "b"}}, {2, {"1", "2"}}}, {}},
      {"LF and no last line end", "a,b\n1,2", {{1, {"a", "b"}}, {2, {"1", "2"}}}, {}},
      {"byte order mark",
       "\xEF\xBB\xBF"
       "a\r\n",
       {{1, {"a"}}},
       {}},
      {"empty lines skipped", "a\r\n\r\n\nb\r\n", {{1, {"a"}}, {4, {"b"}}}, {}},
      {"empty fields", ",\r\n\"\",x,\r\n", {{1, {"", ""}}, {2, {"", "x", ""}}}, {}},
      {"quoted line end counts lines",
       "\"a\r\nb\",c\r\nd\r\n",
       {{1, {"a\r\nb", "c"}}, {3, {"d"}}},
       {}},
      {"lone CR is data", "a\rb\r\n", {{1, {"a\rb"}}}, {}},
      {"byte 0 is data", "a,\"b\0c\"\r\n"s, {{1, {"a", "b\0c"s}}}, {}},
      {"quote in unquoted value",
       "a\r\nb,c\"d\r\n",
       {{1, {"a"}}},
       {2, 2, "a quote inside an unquoted value"}},
      {"text after closing quote",
       "\"a\"b,c\r\n",
       {},
       {1, 1, "text after the closing quote of a value"}},
      {"never closed, at the line it opens",
       "x\r\n1,2,\"a,\r\nb\r\n",
       {{1, {"x"}}},
       {2, 3, "a quoted value is never closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole text in memory, and pieces of it through windows of many
    // sizes, from one byte on (which must grow to hold a row): the same
    // rows and the same error.
    const size_t whole = 0;
    for (const size_t window : {whole, size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64}}) {
      for (const size_t piece : {size_t{1}, size_t{2}, size_t{7}}) {
        if (window == whole && piece > 1) continue;
        SCOPED_TRACE("window " + std::to_string(window) + ", pieces of " + std::to_string(piece));
        PieceSource source(c.text, piece);
        CsvReader reader = window == whole ? CsvReader(c.text) : CsvReader(source, window);
        const std::vector<ReadRow> rows = ReadAll(reader);
        EXPECT_EQ(reader.error().line, c.error.line);
        EXPECT_EQ(reader.error().value, c.error.value);
        EXPECT_EQ(reader.error().what, c.error.what);
        ASSERT_EQ(rows.size(), c.rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
          EXPECT_EQ(rows[i].line, c.rows[i].line) << i;
          EXPECT_EQ(rows[i].fields, c.rows[i].fields) << i;
        }
        CsvRow row;
        EXPECT_FALSE(reader.Next(row)) << "nothing after the end or an error";
      }
    }
  }
}

// A value written unquoted with printable ASCII alone is marked plain: a
// reader may take it as it stands.
TEST(CsvTest, PlainValuesAreMarked) {
  const std::string text = "a,b c,\"d\",\xC3\xA9,x\ry,,\x7F,~ !\r\n";
  CsvReader reader(text);
  CsvRow row;
  ASSERT_TRUE(reader.Next(row));
  EXPECT_EQ(Values(row),
            (std::vector<std::string>{"a", "b c", "d", "\xC3\xA9", "x\ry", "", "\x7F", "~ !"}));
  EXPECT_EQ(row.plain, (std::vector<uint8_t>{1, 1, 0, 0, 0, 1, 0, 1}));
}

}  // namespace
}  // namespace regform
