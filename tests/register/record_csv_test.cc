// Register records as CSV: the header, a record's row, the refusals of
// ReadCsvRecords, and export then import giving the same records.
#include "register/record_csv.h"

#include <algorithm>
#include <string>
#include <vector>

#include "form/main_loop.h"
#include "register/database_files.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

const std::string Header =
    "date,time,entry,title,line_3,registration_fee,register_to_1,register_to_2,description_1,"
    "register_to_3,description_2,register_to_4,description_3,register_to_5,description_4,line_10,"
    "name,ssn,line_11,address,city,st,zip,phone,line_14,line_15,line_16,line_17,line_18,line_19,"
    "line_20,line_21,line_22\r\n";

// What the form shows of a record and what its keys are: every field's
// characters and length byte, but ENTRY's length byte, which reads 2 after
// the record's key was entered and 32 in a blank record (both give the same
// two-character key).
std::string AsTheFormHasIt(const RegisterRecord& record) {
  RegisterRecord copy = record;
  FieldBytes(copy, field::Entry)[0] = 2;
  return std::string(reinterpret_cast<const char*>(copy.bytes), FormRecordLength);
}

class RecordCsvTest : public RunningForm {
 protected:
  std::string Export() {
    std::string text;
    EXPECT_TRUE(ExportRecords(app.database, [&](const std::string& row) {
      text += row;
      return true;
    }));
    return text;
  }
  std::vector<std::string> StoredRecords() {
    std::vector<std::string> records;
    for (RecordNumber n = 1; n < RecordFileSize(app.database.data()); ++n) {
      records.push_back(AsTheFormHasIt(StoredRecord(n)));
    }
    std::sort(records.begin(), records.end());
    return records;
  }
  // Closes the database, removes its files and opens it again, empty.
  void EmptyDatabase() {
    Shutdown();
    for (const char* name : {"REGISTER.DAT", "REGISTER.I3", "REGISTER.I4"}) fake.files.Remove(name);
    const OpenOutcome opened = app.database.Open(OpenMode::OpenOrCreate);
    ASSERT_EQ(opened.status, OpenStatus::Opened);
    ASSERT_FALSE(opened.AnyCreatedBesideRecords());
  }
  // The first error of reading `text`, and the number of records it made
  // before.
  std::string Refusal(const std::string& text, int* made) {
    RegisterRecord record;
    *made = 0;
    return ReadCsvRecords(text, record, [&] { ++*made; });
  }
};

TEST_F(RecordCsvTest, ExportThenImportIntoAnEmptyDatabaseGivesTheSameRecords) {
  // Added out of ENTRY order, one ENTRY twice, values with commas, quotes,
  // leading blanks and characters beyond ASCII (é 130, ░ 176, ☺ 1).
  AddRecord("03", "Lantern Atlas, second edition", "Ines \"Wren\" Tamsin");
  AddRecord("01", "Quill & Kettle Planner", "  Oskar Brenn");
  Fill(21, "Quillmoor \x82\xB0\x01");
  AddRecord("02", "Harbor Ledger", "Petra Sallow");
  AddRecord("01", "Harbor Ledger", "Petra Sallow");
  const std::string exported = Export();
  const std::vector<std::string> stored = StoredRecords();
  ASSERT_EQ(stored.size(), 4u);

  std::vector<std::string> lines;
  for (size_t at = 0; at < exported.size();) {
    const size_t end = exported.find("\r\n", at);
    lines.push_back(exported.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0] + "\r\n", Header);
  // ENTRY order; of two equal ENTRYs the record added first.
  EXPECT_EQ(lines[1].substr(0, 32), "1994/11/3, 9: 5:30: 7,01,Quill &");
  EXPECT_NE(lines[1].find(",,  Oskar Brenn,"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2].substr(22, 17), "01,Harbor Ledger,");
  EXPECT_NE(lines[2].find(",Quillmoor é░☺,"), std::string::npos) << lines[2];
  EXPECT_EQ(lines[3].substr(22, 17), "02,Harbor Ledger,");
  EXPECT_NE(lines[4].find(",03,\"Lantern Atlas, second edition\","), std::string::npos);
  EXPECT_NE(lines[4].find(",\"Ines \"\"Wren\"\" Tamsin\","), std::string::npos);

  EmptyDatabase();
  EXPECT_EQ(AddCsvRecords(app.database, exported), 4);
  EXPECT_EQ(Export(), exported);
  EXPECT_EQ(StoredRecords(), stored);
  ExpectIndexesHold({1, 2, 3, 4});
}

// A row becomes a record as the form makes one: blanks, the values'
// characters, the date and time assigned as strings, the prompt; columns in
// any order, the missing ones blank.
TEST_F(RecordCsvTest, RowBecomesARecordAsTheFormMakesIt) {
  RegisterRecord record;
  const std::string text =
      "\xEF\xBB\xBFtitle,zip,entry,time,date\n"
      "Moss Garden Almanac,04412,7,12:00,2031/ 4/9\n";
  ASSERT_EQ(ReadCsvRecords(text, record, nullptr), "");
  EXPECT_EQ(FieldChars(record, field::Title), std::string("Moss Garden Almanac").append(38, ' '));
  EXPECT_EQ(FieldChars(record, 23), "04412      ");
  EXPECT_EQ(FieldChars(record, field::Entry), "7 ");
  EXPECT_EQ(FieldChars(record, 17), std::string(25, ' '));
  EXPECT_EQ(FieldString(record, field::Date), "2031/ 4/9");
  EXPECT_EQ(FieldString(record, field::Time), "12:00");
  EXPECT_EQ(FieldString(record, field::PromptLine), PromptText);
  for (int field_number = field::Entry; field_number < field::PromptLine; ++field_number) {
    EXPECT_EQ(FieldLengthByte(record, field_number), 32) << field_number;
  }
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.bytes), 4), "    ");
}

TEST_F(RecordCsvTest, RefusalsNameTheLineAndTheColumn) {
  const std::string title57(57, 'T');
  const struct {
    std::string text;
    std::string error;
    int made;  // rows made before the refused one
  } cases[] = {
      {"", "no header row: the file is empty", 0},
      {"entry,colour\r\n", "line 1: unknown column 'colour'", 0},
      {"entry,Title\r\n", "line 1: unknown column 'Title'", 0},
      {"entry,prompt_line\r\n", "line 1: unknown column 'prompt_line'", 0},
      {"title,entry,title\r\n", "line 1: the column 'title' is named twice", 0},
      {"entry,title\r\n01," + title57 + "\r\n02," + title57 + "X\r\n",
       "line 3, column title: 58 characters, but the field holds 57", 1},
      {"entry\r\n123\r\n", "line 2, column entry: 3 characters, but the field holds 2", 0},
      {"name,entry\r\nAnna,01\r\n\r\n\"Euro \xE2\x82\xAC\",02\r\n",
       "line 4, column name: the character U+20AC is not in code page 437", 1},
      {"name\r\n\"two\nlines\"\r\n",
       "line 2, column name: the character U+000A is not in code page 437", 0},
      {"city\r\nBr\xF6mmel\r\n", "line 2, column city: the value is not valid UTF-8", 0},
      {"entry,title\r\n01\r\n", "line 2: 1 values, but the header has 2 columns", 0},
      {"entry,title\r\n01,a,b\r\n", "line 2: 3 values, but the header has 2 columns", 0},
      {"entry,title\r\n01,\"open\r\n", "line 2: a quoted value is never closed", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int made = -1;
    EXPECT_EQ(Refusal(c.text, &made), c.error);
    EXPECT_EQ(made, c.made);
  }
  int made = -1;
  EXPECT_EQ(Refusal(Header, &made), "");
  EXPECT_EQ(made, 0);
}

}  // namespace
}  // namespace regform
