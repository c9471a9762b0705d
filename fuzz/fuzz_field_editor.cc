// Fuzz target: the field editor fed arbitrary keys. The input's bytes are
// taken in pairs: a mode and a value. The mode picks how the value reaches
// the editor: as a raw PC key code, as an extended key (0 and a scan code),
// as a key that curses decoded, or as a character that curses delivered
// (both mapped as the terminal front end maps them). After every edit the
// cursor must stand inside an unprotected field of the form.
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "form/field_editor.h"
#include "form/form_definition.h"
#include "fuzz/fuzz_input.h"
#include "platform/key_codes.h"
#include "platform/key_mapping.h"

namespace regform {
namespace {

void Push(FakeKeyboard& keyboard, const PcKey& key) {
  for (int i = 0; i < key.count; ++i) keyboard.Push(key.codes[i]);
}

void QueueKeys(FakeKeyboard& keyboard, const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 1 < size; at += 2) {
    const uint8_t mode = data[at], value = data[at + 1];
    switch (mode % 4) {
      case 0:
        // A lone 0 would take the next code as a scan code, so 0 comes only
        // through mode 1.
        if (value != key::ExtendedPrefix) keyboard.Push(value);
        break;
      case 1:
        keyboard.PushExtended(value);
        break;
      case 2:
        Push(keyboard, MapCursesKey(0400 + value));
        break;
      default:
        Push(keyboard, MapCharacter(static_cast<char32_t>(value) << (mode / 4 % 8 * 2)));
        break;
    }
  }
}

void CheckCursor(const FormApp& app, const Console& console) {
  const int field_number = app.current_field;
  if (field_number < 1 || field_number > app.field_count) std::abort();
  const FieldDef& field = app.field_table[field_number];
  if (field.attribute == 'P') std::abort();
  const int x = console.WhereX(), y = console.WhereY();
  if (y != field.row || x < field.column || x > field.column + field.length) {
    std::fprintf(stderr, "cursor at (%d, %d) outside field %d\n", x, y, field_number);
    std::abort();
  }
}

}  // namespace
}  // namespace regform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  auto fake = std::make_unique<FakePlatform>();
  auto app = std::make_unique<FormApp>();
  app->platform = &fake->Get();
  BuildForm(*app);
  ShowRecord(*app);
  QueueKeys(fake->keyboard, data, size);
  // Each edit ends on a command key; the queue's end reads as Esc.
  for (int edits = 0; edits < 10000; ++edits) {
    const bool last = fake->keyboard.Pending() == 0;
    EditFields(*app);
    CheckCursor(*app, fake->console);
    GatherForm(*app);
    if (last) break;
  }
  return 0;
}
