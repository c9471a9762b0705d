// Fuzz target: the engine on damaged files. The input's data file and two
// index files are opened as the form opens them (a missing one is created),
// then its operation bytes run lookups, steps, inserts and removes of keys,
// record inserts and reads, flushes, and the rebuild, dump and load
// utilities. A fatal engine report is a normal outcome here (the form's
// report runs on the fake platform, whose program end throws); a crash, a
// hang, a memory error or undefined behaviour is a finding.
#include <cstring>
#include <memory>

#include "engine/engine_state.h"
#include "engine/key_search.h"
#include "engine/key_update.h"
#include "engine/record_file.h"
#include "form/form_app.h"
#include "form/main_loop.h"
#include "form/utilities.h"
#include "fuzz/fuzz_input.h"

namespace regform {
namespace {

void RunOperations(FormApp& app, ByteReader& ops) {
  uint8_t key[MaxKeyLength + 1];
  // Each dump and load doubles what the next ones move: a few utilities per
  // input keep every run short.
  int utilities_left = 3;
  for (int steps = 0; ops.More() && steps < 400; ++steps) {
    const uint8_t op = ops.Next();
    KeyIndex& index = app.database.index((op & 0x80) ? IndexId::Title : IndexId::Entry);
    RecordFile& data = app.database.data();
    RecordNumber number = ops.Next();
    key[0] = ops.Next() % 60;
    for (int i = 1; i <= key[0]; ++i) key[i] = ops.Next();
    switch (op & 0x0F) {
      case 0:
        FindExactKey(index, number, key);
        break;
      case 1:
        FindNearestKey(index, number, key);
        break;
      case 2:
        StepNextKey(index, number, key);
        break;
      case 3:
        StepPrevKey(index, number, key);
        break;
      case 4:
        InsertKey(index, number, key);
        break;
      case 5:
        RemoveKey(index, number, key);
        break;
      case 6:
        app.database.Flush();
        break;
      case 7:
        InsertRecord(data, app.current_record, &app.record);
        break;
      case 8:
        if (number >= 1 && number < RecordFileSize(data)) {
          ReadRecord(data, number, &app.record);
        }
        break;
      case 10:
      case 11:
      case 12:
        if (utilities_left-- <= 0) break;
        if ((op & 0x0F) == 11) {
          DumpData(app);
        } else if ((op & 0x0F) == 12) {
          LoadData(app);
        } else {
          RebuildIndex(app, (op & 0x80) ? field::Title : field::Entry);
        }
        break;
      default:
        // Many keys in a row, to make the tree split and merge.
        for (int i = 0; i < (op & 0x70) + 8; ++i) {
          key[0] = 2;
          key[1] = static_cast<uint8_t>('A' + i % 26);
          key[2] = static_cast<uint8_t>(number + i);
          RecordNumber n = number + i;
          if (op & 1) {
            RemoveKey(index, n, key);
          } else {
            InsertKey(index, n, key);
          }
        }
    }
  }
}

}  // namespace
}  // namespace regform

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace regform;
  FuzzDatabase input = PlantFuzzInput(data, size);
  auto app = std::make_unique<FormApp>();
  app->platform = &input.fake->Get();
  std::memset(app->record.bytes, ' ', sizeof app->record.bytes);
  try {
    StartFormEngine(*app);
    if (app->database.Open(OpenMode::OpenOrCreate).status != OpenStatus::Opened) return 0;
    RunOperations(*app, input.ops);
    app->database.Close();
  } catch (const ProgramStopped&) {
    // The form's fatal report ended the run: the expected end on a damaged
    // file.
  }
  return 0;
}
