// The messages of opening the database (database_messages.h).
#include "form/database_messages.h"

#include <cstring>

namespace regform {
namespace {

// The indexes' message, or null: an index created anew beside records is
// named (none of them can be found through it until it is rebuilt), which
// says more than an index that could not be opened or created.
const char* IndexMessage(const OpenOutcome& outcome) {
  const bool* created = outcome.created_beside_records;
  if (created[0] && created[1]) {
    return "REGISTER.I3 and .I4 were missing; F10 F1 on ENTRY and on TITLE rebuilds them";
  }
  if (created[0]) return "REGISTER.I3 was missing; F10 F1 on ENTRY rebuilds it";
  if (created[1]) return "REGISTER.I4 was missing; F10 F1 on TITLE rebuilds it";
  if (outcome.index_failed) return "Index Could Not Be opened/Created";
  return nullptr;
}

}  // namespace

ShortString<MessageCapacity> OpeningNote(const OpenOutcome& outcome) {
  char text[2 * MessageCapacity + 4] = "";
  if (outcome.data_failed) std::strcat(text, "Database Could Not Be opened/Created");
  if (const char* index = IndexMessage(outcome)) {
    if (text[0] != '\0') std::strcat(text, " - ");
    std::strcat(text, index);
  }
  ShortString<MessageCapacity> note;
  note.Assign(text);
  return note;
}

void NoteIndexOpening(FormApp& app, const OpenOutcome& outcome) {
  if (const char* index = IndexMessage(outcome)) app.message_line.Assign(index);
}

}  // namespace regform
