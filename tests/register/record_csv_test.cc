// Register records as CSV: the header, a record's row, the refusals of
// ReadCsvRecords, the characters of a spreadsheet's file taken as their
// nearest or refused, and export then import giving the same records.
#include "register/record_csv.h"

#include <algorithm>
#include <string>
#include <vector>

#include "form/main_loop.h"
#include "register/csv.h"
#include "register/database_files.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

using namespace std::string_literals;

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
    EXPECT_TRUE(ExportRecords(app.database, [&](std::string_view rows) {
      text += rows;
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
    return ReadCsvRecords(text, OutsideCharacters::Refuse, record, [&] { ++*made; }).error;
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
  EXPECT_EQ(AddCsvRecords(app.database, exported, OutsideCharacters::Refuse), 4);
  EXPECT_EQ(Export(), exported);
  EXPECT_EQ(StoredRecords(), stored);
  ExpectIndexesHold({1, 2, 3, 4});
}

// An import is a change of the database like any other: a program that
// shares it raises the change count for it, so that the others read their
// caches again (a running form would otherwise store over imported
// records). A refused file changes nothing.
TEST_F(RecordCsvTest, AnImportCountsAsAChangeOfTheDatabase) {
  app.database.TakeChanged();
  EXPECT_EQ(AddCsvRecords(app.database, "entry,title\r\n", OutsideCharacters::Refuse), 0);
  EXPECT_FALSE(app.database.TakeChanged()) << "nothing was added";
  EXPECT_EQ(
      AddCsvRecords(app.database, "entry,title\r\n07,Tern Notes\r\n", OutsideCharacters::Refuse),
      1);
  EXPECT_TRUE(app.database.TakeChanged());
}

// A row becomes a record as the form makes one: blanks, the values'
// characters, the date and time assigned as strings, the prompt; columns in
// any order, named in any case with blanks around, the missing ones blank.
TEST_F(RecordCsvTest, RowBecomesARecordAsTheFormMakesIt) {
  RegisterRecord record;
  const std::string text =
      "\xEF\xBB\xBFTitle, zip ,ENTRY,\tTime,date\n"
      "Moss Garden Almanac,04412,7,12:00,2031/ 4/9\n";
  ASSERT_EQ(ReadCsvRecords(text, OutsideCharacters::Refuse, record, nullptr).error, "");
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
      {"entry,prompt_line\r\n", "line 1: unknown column 'prompt_line'", 0},
      {"title,ENTRY, Title\r\n", "line 1: the column ' Title' is named twice", 0},
      // What came from the file is shown with its control characters escaped.
      {"entry,\x1b[2Jx\r\n1,2\r\n", "line 1: unknown column '\\x1b[2Jx'", 0},
      {"entry,title\rbogus\r\n", "line 1: unknown column 'title\\x0dbogus'", 0},
      {"entry,title\r\n01," + title57 + "\r\n02," + title57 + "X\r\n",
       "line 3, column title: 58 characters, but the field holds 57", 1},
      {"entry\r\n123\r\n", "line 2, column entry: 3 characters, but the field holds 2", 0},
      {"name,entry\r\nAnna,01\r\n\r\n\"Euro \xE2\x82\xAC\",02\r\n",
       "line 4, column name: the character € (U+20AC) is not in code page 437", 1},
      {"name\r\n\"two\nlines\"\r\n",
       "line 2, column name: the control character U+000A cannot be stored in a field", 0},
      {"name\r\nbell\x07\r\n",
       "line 2, column name: the control character U+0007 cannot be stored in a field", 0},
      // Code 0 would come back as a blank: refused like the other controls.
      {"entry,name\r\n01,\"a\0b\"\r\n"s,
       "line 2, column name: the control character U+0000 cannot be stored in a field", 0},
      {"city\r\nBr\xF6mmel\r\n", "line 2, column city: the value is not valid UTF-8", 0},
      {"name\r\nSnow \xE2\x98\x83\r\n",
       "line 2, column name: the character ☃ (U+2603) is not in code page 437 and has no "
       "equivalent there",
       0},
      // Syntax errors and wrong counts name the column: by its header name,
      // or by its number where the header has none.
      {"entry,title\r\n01\r\n", "line 2, column title: 1 value, but the header has 2 columns", 0},
      {"entry,title\r\n01,a,b\r\n", "line 2, column 3: 3 values, but the header has 2 columns", 0},
      {"entry\r\n01,a\r\n", "line 2, column 2: 2 values, but the header has 1 column", 0},
      {"entry,title\r\n01,\"open\r\n", "line 2, column title: a quoted value is never closed", 0},
      {"entry,title,name\r\n01,x,Rowan\r\n02,x,Ro\"wan\r\n",
       "line 3, column name: a quote inside an unquoted value", 1},
      {"entry,title\r\n\"01\"x,a\r\n",
       "line 2, column entry: text after the closing quote of a value", 0},
      {"entry,ti\"tle\r\n", "line 1, column 2: a quote inside an unquoted value", 0},
      {"entry,title\r\n01,a,\"b\r\n", "line 2, column 3: a quoted value is never closed", 0},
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

// A spreadsheet's characters: refused by default, naming the first one and
// what it would be taken as; taken as their nearest with Nearest, each value
// that changed counted once. Characters of code page 437 (é, ☺ for code 1)
// are no change.
TEST_F(RecordCsvTest, CharactersOutsideCodePage437TakenAsTheirNearestOrRefused) {
  const struct {
    std::string value;
    std::string stored;   // title's first characters with Nearest (code page 437)
    std::string refusal;  // with Refuse: the first character, after "column title: "
    std::string nearest;  // with Refuse: what Nearest would take it as (UTF-8)
  } cases[] = {
      {"Rowan’s Guide", "Rowan's Guide", "the character ’ (U+2019) is not in code page 437", "'"},
      {"“Tide” ‘Log’ „Ost“", "\"Tide\" 'Log' \"Ost\"",
       "the character “ (U+201C) is not in code page 437", "\""},
      {"1990–2001 — now −3", "1990-2001 - now -3",
       "the character – (U+2013) is not in code page 437", "-"},
      {"Bjørnvik Łódź ŠČ",
       "Bjornvik L\xA2"
       "dz SC",
       "the character ø (U+00F8) is not in code page 437", "o"},
      {"€5 ™", "EUR5 (TM)", "the character € (U+20AC) is not in code page 437", "EUR"},
      {"two\r\nlines\nthree\rfour", "two lines three four",
       "the control character U+000D cannot be stored in a field", " "},
      {"tab\there\0end"s, "tab here end",
       "the control character U+0009 cannot be stored in a field", " "},
      {"zero\u200Bwidth", "zerowidth", "the character \u200B (U+200B) is not in code page 437", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    std::string quoted;
    AppendCsvField(quoted, c.value);
    const std::string text = "entry,title\r\n01," + quoted + "\r\n";
    RegisterRecord record;
    const CsvReading refused = ReadCsvRecords(text, OutsideCharacters::Refuse, record, nullptr);
    EXPECT_EQ(refused.error, "line 2, column title: " + c.refusal);
    EXPECT_TRUE(refused.has_nearest);
    EXPECT_EQ(refused.nearest, c.nearest);
    const CsvReading taken = ReadCsvRecords(text, OutsideCharacters::Nearest, record, nullptr);
    EXPECT_EQ(taken.error, "");
    EXPECT_EQ(taken.records, 1);
    EXPECT_EQ(taken.changed_values, 1);
    EXPECT_EQ(FieldChars(record, field::Title).substr(0, c.stored.size()), c.stored);
    EXPECT_EQ(FieldChars(record, field::Title).substr(c.stored.size()),
              std::string(57 - c.stored.size(), ' '));
  }
}

TEST_F(RecordCsvTest, NearestCountsChangedValuesAndStillRefusesWhatHasNoEquivalent) {
  RegisterRecord record;
  int made = 0;
  const std::string rows =
      "entry,title,city\r\n"
      "01,Rowan’s Guide,Bjørnvik\r\n"   // two values changed
      "02,Café ☺ Atlas,Quillmere\r\n"   // code page 437 throughout: none
      "03,Tern — Notes,Quillmere\r\n";  // one
  const CsvReading taken =
      ReadCsvRecords(rows, OutsideCharacters::Nearest, record, [&] { ++made; });
  EXPECT_EQ(taken.error, "");
  EXPECT_EQ(taken.records, 3);
  EXPECT_EQ(made, 3);
  EXPECT_EQ(taken.changed_values, 3);

  const struct {
    std::string text, error;
  } refusals[] = {
      {"entry,title\r\n01,Snow ☃ Ledger\r\n",
       "line 2, column title: the character ☃ (U+2603) is not in code page 437 and has no "
       "equivalent there"},
      {"entry,title\r\n01,Almanac 中\r\n",
       "line 2, column title: the character 中 (U+4E2D) is not in code page 437 and has no "
       "equivalent there"},
      // An equivalent longer than the character can make the value too long.
      {"entry,title\r\n01," + std::string(55, 'T') + "€\r\n",
       "line 2, column title: 58 characters with the nearest equivalents taken, but the field "
       "holds 57"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    const CsvReading refused = ReadCsvRecords(c.text, OutsideCharacters::Nearest, record, nullptr);
    EXPECT_EQ(refused.error, c.error);
    EXPECT_FALSE(refused.has_nearest);
  }
}

}  // namespace
}  // namespace regform
