/*
 * Drives the form's field editor through a fake keyboard and console, then checks where the cursor
 * settles, what last_key holds, and what the screen image, the screen and the gathered record
 * contain afterwards. The FieldEditor fixture builds the form in SetUp. Push turns a key list into
 * plain and extended presses. Edit sets the starting field, queues the keys plus a closing Enter,
 * runs EditFields, and asserts that the queue drained without underruns. Table-driven tests run
 * their cases one after another against the same app, so each case relies on Edit or the loop
 * resetting current_field and on earlier cases leaving no keys queued.
 */
#include "form/field_editor.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "form/form_definition.h"
#include "platform/key_codes.h"
#include "tests/form/form_fixture.h"

namespace regform {
namespace {

// Keys of a test: plain codes, or Ext(scan code) for a 0 followed by it.
constexpr int Ext(uint8_t scan_code) {
  // Bit 0x100 keeps an extended key apart from every single-byte code 0..255; Push strips it again
  // with & 0xFF.
  return 0x100 | scan_code;
}

// Concatenates the parts in order, so Keys({Text("ab"), {key::Backspace}}) yields 'a', 'b', then
// Back Space.
std::vector<int> Keys(std::initializer_list<std::vector<int>> parts) {
  std::vector<int> keys;
  for (const auto& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}
std::vector<int> Repeat(int key, int times) {
  return std::vector<int>(times, key);
}
// Each character of the string becomes one plain key, in order.
std::vector<int> Text(const std::string& text) {
  return std::vector<int>(text.begin(), text.end());
}

class FieldEditor : public FormFixture {
 protected:
  void SetUp() override {
    // The console is reset before BuildForm so that cursor and cell checks see only what the form
    // and the editor wrote.
    fake.console.Reset();
    BuildForm(app);
  }
  void Push(const std::vector<int>& keys) {
    for (int key : keys) {
      // A key carrying bit 0x100 is queued as an extended key with its low byte as the scan code;
      // any other key is queued as its low byte alone.
      if (key & 0x100) {
        fake.keyboard.PushExtended(static_cast<uint8_t>(key & 0xFF));
      } else {
        fake.keyboard.Push(static_cast<uint8_t>(key));
      }
    }
  }
  // Runs the editor from `start_field` over the keys, then Enter.
  void Edit(int start_field, const std::vector<int>& keys) {
    // Only the starting field is set; the editor's own settling decides the first position, so a
    // start of 1 ends on ENTRY (field 3) when no keys are typed.
    app.current_field = static_cast<int16_t>(start_field);
    Push(keys);
    Push({key::Enter});
    EditFields(app);
    // A leftover key means the editor stopped before the closing Enter; an underrun means it read
    // past the queue.
    ASSERT_EQ(fake.keyboard.underruns, 0);
    ASSERT_EQ(fake.keyboard.Pending(), 0u);
  }
  int CursorColumn() const { return fake.console.WhereX(); }
  int CursorLine() const { return fake.console.WhereY(); }
};

// One movement case: the starting field, the keys typed before the closing Enter, and the field,
// column and line the cursor must end on.
struct MoveCase {
  const char* name;
  int start_field;
  std::vector<int> keys;
  int field, column, line;
};

TEST_F(FieldEditor, CursorKeysMoveByFieldNumberAndNeverRestOnProtectedFields) {
  const MoveCase cases[] = {
      {"entering on field 1 goes to ENTRY", 1, {}, 3, 10, 2},
      {"Home", 20, {Ext(key::Home)}, 3, 10, 2},
      {"End", 5, {Ext(key::End)}, 33, 3, 22},
      {"Tab", 3, {key::Tab}, 4, 21, 2},
      {"Tab to the next line", 24, {key::Tab}, 25, 3, 14},
      {"Shift-Tab", 4, {Ext(key::ShiftTab)}, 3, 10, 2},
      {"Tab at field 33", 33, {key::Tab}, 33, 3, 22},
      {"Down at field 33", 33, {Ext(key::Down)}, 33, 3, 22},
      {"Right off field 33", 33, Repeat(Ext(key::Right), 75), 33, 3, 22},
      {"Right within a field", 33, Repeat(Ext(key::Right), 74), 33, 77, 22},
      {"Shift-Tab at field 3", 3, {Ext(key::ShiftTab)}, 3, 10, 2},
      {"Up at field 3", 3, {Ext(key::Up)}, 3, 10, 2},
      {"Left at field 3", 3, {Ext(key::Left)}, 3, 10, 2},
      {"Left goes to the start of the previous field", 4, {Ext(key::Left)}, 3, 10, 2},
      {"Left within a field", 4, {Ext(key::Right), Ext(key::Right), Ext(key::Left)}, 4, 22, 2},
      {"Down follows field numbers", 6, {Ext(key::Down)}, 7, 59, 4},
      {"Up follows field numbers", 8, {Ext(key::Up)}, 7, 59, 4},
      {"Right off a field", 3, {Ext(key::Right), Ext(key::Right)}, 4, 21, 2},
      {"auto-advance", 3, Text("12"), 4, 21, 2},
      {"auto-advance off field 33", 33, Keys({Repeat(Ext(key::Right), 74), Text("x")}), 33, 3, 22},
      {"Back Space within a field", 4, Keys({Text("ab"), {key::Backspace}}), 4, 22, 2},
      {"Back Space at a field's first column", 4, {key::Backspace}, 3, 10, 2},
      {"Back Space at the first column of field 3", 3, {key::Backspace}, 3, 10, 2},
      {"Ctrl-G stays", 4, Keys({Text("ab"), {BellCode}}), 4, 23, 2},
      {"a line feed stays on its line", 4, Keys({Text("ab"), {LineFeedCode}}), 4, 23, 2},
      {"field number below the table", -7, {}, 3, 10, 2},
      {"field number above the table", 90, {}, 33, 3, 22},
      {"unknown extended keys",
       5,
       {Ext(key::F11), Ext(key::F12), Ext(key::Insert), Ext(key::Delete), Ext(0), Ext(255),
        Ext(key::F1 - 1), Ext(key::F10 + 1), Ext(key::PgUp + 1), Ext(key::Left + 1),
        Ext(key::Right + 1), Ext(key::PgDn + 1)},
       5,
       3,
       3},
  };
  // Every case must end with the closing Enter in last_key and edit_active cleared.
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Edit(c.start_field, c.keys);
    EXPECT_EQ(app.current_field, c.field);
    EXPECT_EQ(CursorColumn(), c.column);
    EXPECT_EQ(CursorLine(), c.line);
    EXPECT_FALSE(app.edit_active);
    EXPECT_EQ(app.last_key, key::Enter);
  }
}

TEST_F(FieldEditor, EndingKeysStopRightAfterThemWithTheirLastKey) {
  struct Case {
    std::vector<int> keys;
    int last_key;
  } cases[] = {
      {{key::Enter}, key::Enter},    {{key::Esc}, key::Esc},        {{key::CtrlD}, 32},
      {{Ext(key::PgUp)}, key::PgUp}, {{Ext(key::PgDn)}, key::PgDn}, {{Ext(key::F1)}, key::F1},
      {{Ext(key::F2)}, key::F2},     {{Ext(key::F5)}, key::F5},     {{Ext(key::F9)}, key::F9},
      {{Ext(key::F10)}, key::F10},
  };
  // Each ending key must stop EditFields before the 'Z' is read. Ctrl-D is the odd one in
  // last_key: it reads 32 because Ctrl-D is stored like a typed character.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_key);
    // Set directly rather than through Edit, which would append an Enter after the keys.
    app.current_field = 3;
    Push(c.keys);
    Push(Text("Z"));  // must stay unread
    EditFields(app);
    EXPECT_FALSE(app.edit_active);
    EXPECT_EQ(app.last_key, c.last_key);
    EXPECT_EQ(fake.keyboard.Pending(), 1u);
    // Drains the unread 'Z' so that the next case starts with an empty queue.
    fake.keyboard.ReadKey();
  }
}

TEST_F(FieldEditor, LastKeyTellsTypedCharactersFromCommandKeys) {
  std::vector<int> seen;
  // The hook records last_key just before every keyboard read, which exposes how the editor
  // updates it between keys.
  fake.keyboard.before_read = [&] { seen.push_back(app.last_key); };
  app.last_key = 0;
  Push({'<', key::Tab, Ext(key::ShiftTab), Ext(key::Home), Ext(key::F11), 'a', key::Enter});
  EditFields(app);
  // Each entry is last_key before a read; an extended key takes two reads.
  std::vector<int> expected = {
      0, 32, key::Tab, key::Tab, key::ShiftTab, key::ShiftTab, key::Home, key::Home, key::F11, 32};
  // Trace: '<' leaves 32, the value for any typed character. Tab takes one read. ShiftTab, Home
  // and F11 each take a 0 read and a scan-code read, so the previous key appears twice. 'a' leaves
  // 32 again, and Enter is the final read, so no entry follows it.
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(app.last_key, key::Enter);
}

TEST_F(FieldEditor, TypedCharactersGoToTheImageAndTheScreenInTheFieldColour) {
  Edit(1, Text("7"));
  EXPECT_EQ(app.screen_image[1][9], '7');
  EXPECT_EQ(fake.console.At(10, 2).ch, '7');
  EXPECT_EQ(fake.console.At(10, 2).text_colour, 2);  // ENTRY is green

  Edit(6, Text("$5"));
  EXPECT_EQ(ImageText(app, 4, 21, 2), "$5");
  // ScreenColours gives one hex digit per cell: '4' is colour 4 and 'F' is 15.
  EXPECT_EQ(ScreenColours(fake.console, 4, 21, 2), "44");  // the fee is red

  Edit(4, Text("Hi"));
  EXPECT_EQ(ScreenText(fake.console, 2, 21, 2), "Hi");
  EXPECT_EQ(ScreenColours(fake.console, 2, 21, 2), "FF");
}

// The record is gathered from screen_image, so the image must hold exactly
// what the screen shows: TITLE (line 2, columns 21..77) starts as "Old title"
// and the keys are typed from its first column.
TEST_F(FieldEditor, WhatIsStoredIsWhatTheScreenShows) {
  const struct {
    const char* name;
    std::vector<int> keys;
    std::string title;  // TITLE afterwards, on the screen and in the image
    int cursor_column;
    uint64_t bells;
  } cases[] = {
      {"Back Space erases the character before the cursor",
       Keys({Text("Typo"), Repeat(key::Backspace, 2), Text("ed")}), "Tyedtitle", 25, 0},
      {"Back Space leaves the cell under the cursor", Keys({Text("ab"), {key::Backspace}}),
       "a d title", 22, 0},
      {"Back Space back to the field's start", Keys({Text("ab"), Repeat(key::Backspace, 2)}),
       "  d title", 21, 0},
      {"Ctrl-G beeps and stores nothing", Keys({Text("a"), {BellCode}, Text("b")}), "abd title", 23,
       1},
      {"a line feed beeps and stores nothing", Keys({Text("a"), {LineFeedCode}, Text("b")}),
       "abd title", 23, 1},
      {"other control codes are PC characters", Keys({{1}, {2}, {31}}), "\x01\x02\x1F title", 24,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FillField(app.record, field::Title, "Old title");
    ShowRecord(app);
    const uint64_t bells_before = fake.console.BellCount();
    // Worked case: "Typo" over "Old title" gives "Typotitle" with the cursor at 25. Each Back
    // Space steps left and blanks that cell, giving "Ty  title" with the cursor at 23. Typing "ed"
    // then fills 23..24, leaving the cursor at 25.
    Edit(4, c.keys);
    EXPECT_EQ(CursorColumn(), c.cursor_column);
    EXPECT_EQ(CursorLine(), 2);
    // Pads to TITLE's 57 cells (columns 21..77); cells the keys never reached keep the rest of
    // "Old title" or blanks.
    const std::string title = c.title + std::string(57 - c.title.size(), ' ');
    EXPECT_EQ(ImageText(app, 2, 21, 57), title);
    EXPECT_EQ(ScreenText(fake.console, 2, 21, 57), title);
    EXPECT_EQ(fake.console.BellCount() - bells_before, c.bells);
    // GatherForm copies the image back into the record, so the stored TITLE must match the screen
    // cell for cell.
    GatherForm(app);
    EXPECT_EQ(FieldChars(app.record, field::Title), title);
  }
}

TEST_F(FieldEditor, BackSpaceAtAFieldStartErasesNothingAndInAnNFieldStoresTheBlank) {
  // From the first column of TITLE, Back Space goes to ENTRY and erases
  // nothing there, nor in TITLE.
  FillField(app.record, field::Entry, "07");
  FillField(app.record, field::Title, "Old title");
  ShowRecord(app);
  app.current_field = 4;
  Push({key::Backspace, key::Enter});
  EditFields(app);
  // Back Space at TITLE's first column lands on ENTRY's first column 10 without blanking a cell in
  // either field.
  EXPECT_EQ(app.current_field, 3);
  EXPECT_EQ(CursorColumn(), 10);
  EXPECT_EQ(ImageText(app, 2, 10, 2), "07");
  EXPECT_EQ(ImageText(app, 2, 21, 9), "Old title");

  // An 'N' field echoes typed characters as blanks; Back Space stores the
  // blank it writes.
  app.field_table[4].attribute = 'N';
  // TITLE still holds "Old title". The hidden 'x' and 'y' go into the image as cells 21..22, then
  // Back Space blanks 22 in both image and screen, and 'd' at 23 survives.
  Edit(4, Keys({Text("xy"), {key::Backspace}}));
  EXPECT_EQ(ImageText(app, 2, 21, 3), "x d");
  EXPECT_EQ(ScreenText(fake.console, 2, 21, 3), "  d");
}

TEST_F(FieldEditor, CtrlDIsStoredLikeAnyTypedCharacterAndEndsTheEdit) {
  app.current_field = 4;
  Push({key::CtrlD});
  EditFields(app);
  // Ctrl-D lands in TITLE's first cell (image [1][20], console column 21) and also ends the edit.
  EXPECT_EQ(app.screen_image[1][20], key::CtrlD);
  EXPECT_EQ(fake.console.At(21, 2).ch, key::CtrlD);
  EXPECT_EQ(app.last_key, 32);
  EXPECT_FALSE(app.edit_active);
}

TEST_F(FieldEditor, AnNFieldStoresTypedCharactersButEchoesBlanks) {
  // field_table is indexed by field number, so index 3 is ENTRY.
  app.field_table[3].attribute = 'N';
  FillField(app.record, field::Entry, "xx");
  ShowRecord(app);
  Edit(3, Text("ab"));
  EXPECT_EQ(ImageText(app, 2, 10, 2), "ab");
  EXPECT_EQ(ScreenText(fake.console, 2, 10, 2), "  ");
  EXPECT_EQ(app.current_field, 4);  // the cursor still moved on
}

TEST_F(FieldEditor, EditorColourMapsItsLettersAndOthersKeepTheColour) {
  struct Case {
    char letter;
    int colour;
  } cases[] = {{'K', 0}, {'B', 1},  {'G', 2},  {'C', 3},  {'R', 4},
               {'M', 5}, {'Y', 14}, {'W', 15}, {'Z', -1}, {' ', -1}};
  // A letter outside the map yields -1, which the second half shows the editor treating as "keep
  // the current colour".
  for (const Case& c : cases) EXPECT_EQ(EditorColour(c.letter), c.colour) << c.letter;

  // A table whose field 4 has a letter outside the map: typing there keeps
  // the colour of field 3 (green), while field 5's magenta takes over.
  app.field_table[4].colour_letter = 'Z';
  app.field_table[5].colour_letter = 'M';
  Edit(3, Keys({{key::Tab}, Text("q"), {key::Tab}, Text("r")}));
  EXPECT_EQ(fake.console.At(21, 2).ch, 'q');
  EXPECT_EQ(fake.console.At(21, 2).text_colour, 2);
  EXPECT_EQ(fake.console.At(3, 3).ch, 'r');
  EXPECT_EQ(fake.console.At(3, 3).text_colour, 5);
  // Nothing restores the colour afterwards, so the console keeps the last field's colour.
  EXPECT_EQ(fake.console.TextColour(), 5);
}

TEST_F(FieldEditor, SettleFieldSkipsRunsOfProtectedFieldsInItsDirection) {
  // Fields 1..6, protected: 1, 3, 4 and 6.
  app.field_count = 6;
  // Only fields 2 and 5 are editable.
  for (int i = 1; i <= 6; ++i) app.field_table[i].attribute = (i == 2 || i == 5) ? ' ' : 'P';
  // Forward from 3 passes 3 and 4 to reach 5, and backward from 4 passes 4 and 3 to reach 2. From
  // 6 nothing editable lies beyond it, so both directions end on 5. Out-of-range starts 0 and 9
  // still end on 2 and 5.
  struct Case {
    int from;
    bool backward;
    int settled;
  } cases[] = {{1, false, 2}, {3, false, 5}, {4, false, 5}, {3, true, 2},  {4, true, 2},
               {6, false, 5}, {6, true, 5},  {0, false, 2}, {9, false, 5}, {2, true, 2}};
  for (const Case& c : cases) {
    app.current_field = static_cast<int16_t>(c.from);
    app.skip_backward = c.backward;
    SettleField(app);
    EXPECT_EQ(app.current_field, c.settled) << c.from << (c.backward ? " backward" : "");
  }
}

// Random keys, arbitrary bytes included: after every key the cursor stands
// inside an unprotected field, on its line, and the editor ends only on a key
// that ends editing.
TEST_F(FieldEditor, RandomKeysNeverLeaveTheCursorOnAProtectedField) {
  // A fixed seed makes every run replay the same key sequence.
  std::mt19937 random(20261212);
  const uint8_t moves[] = {key::ShiftTab, key::Home, key::Up,   key::Left,
                           key::Right,    key::End,  key::Down, key::F11};
  for (int run = 0; run < 200; ++run) {
    int checks = 0;
    // Runs before every read: the current field lies in first_field..field_count and is not
    // protected, and the cursor stands on its row between its first and last column.
    fake.keyboard.before_read = [&] {
      ++checks;
      const FieldDef& field = app.field_table[app.current_field];
      ASSERT_GE(app.current_field, app.first_field);
      ASSERT_LE(app.current_field, app.field_count);
      ASSERT_NE(field.attribute, 'P') << "field " << app.current_field;
      int column = fake.console.WhereX();
      ASSERT_EQ(fake.console.WhereY(), field.row);
      ASSERT_GE(column, field.column);
      ASSERT_LE(column, field.column + field.length - 1);
    };
    for (int k = 0; k < 60; ++k) {
      // A quarter of the keys are known moves, a quarter arbitrary extended scan codes, and half
      // plain bytes.
      int kind = static_cast<int>(random() % 4);
      if (kind == 0) {
        fake.keyboard.PushExtended(moves[random() % sizeof moves]);
      } else if (kind == 1) {
        fake.keyboard.PushExtended(static_cast<uint8_t>(random() % 256));
      } else {
        // Byte 0 is left out, since a 0 begins an extended key.
        fake.keyboard.Push(static_cast<uint8_t>(1 + random() % 255));
      }
    }
    fake.keyboard.Push(key::Enter);
    // Random keys such as Esc, function keys or Ctrl-D can end the editor early, so it is
    // restarted with edit_active set until every key, the closing Enter included, has been read. A
    // fatal failure inside the hook stops the loop.
    while (fake.keyboard.Pending() > 0 && !HasFatalFailure()) {
      app.edit_active = true;
      EditFields(app);
      int last = app.last_key;
      EXPECT_TRUE(last == key::Enter || last == key::Esc || last == 32 ||
                  (last >= key::F1 && last <= key::F10) || last == key::PgUp || last == key::PgDn)
          << last;
    }
    EXPECT_EQ(fake.keyboard.underruns, 0);
    ASSERT_FALSE(HasFatalFailure()) << "run " << run;
    // Proves that the hook actually ran during the run.
    EXPECT_GT(checks, 0);
  }
}

}  // namespace
}  // namespace regform
