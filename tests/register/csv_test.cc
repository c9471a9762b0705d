// CSV: quoting on the way out, and rows, line numbers and errors on the way
// in, with the leniencies files from other programs need.
#include "register/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace regform {
namespace {

using namespace std::string_literals;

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
    EXPECT_EQ(read.fields, (std::vector<std::string>{"x", c.value}));
  }
}

struct ReadRow {
  int line;
  std::vector<std::string> fields;
};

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
    CsvReader reader(c.text);
    std::vector<ReadRow> rows;
    CsvRow row;
    while (reader.Next(row)) rows.push_back({row.line, row.fields});
    EXPECT_EQ(reader.error().line, c.error.line);
    EXPECT_EQ(reader.error().value, c.error.value);
    EXPECT_EQ(reader.error().what, c.error.what);
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].line, c.rows[i].line) << i;
      EXPECT_EQ(rows[i].fields, c.rows[i].fields) << i;
    }
    EXPECT_FALSE(reader.Next(row)) << "nothing after the end or an error";
  }
}

}  // namespace
}  // namespace regform
