// How the outcome of opening the register database reads on line 25: a data
// file or an index that could be neither opened nor created, and an index
// created anew beside records (with the F10 F1 that fills it).
#pragma once

#include "engine/short_string.h"
#include "form/form_app.h"

namespace regform {

// The whole start-up note: the data file's message, then the indexes' (" - "
// between them); empty when the open went well.
ShortString<MessageCapacity> OpeningNote(const OpenOutcome& outcome);

// After the indexes were opened again (by a dump): their message,
// if any, in message_line; otherwise message_line is left as it is.
void NoteIndexOpening(FormApp& app, const OpenOutcome& outcome);

}  // namespace regform
