// Printing the form: the 25 lines of screen_image, 79 characters each,
// with CR LF, then an empty line, to the first parallel printer.
#pragma once

#include "form/form_app.h"

namespace regform {

void StartPrinterOutput(FormApp& app);
void PrintForm(FormApp& app);

}  // namespace regform
