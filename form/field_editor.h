// The field editor: the keyboard loop of the form. Moves the cursor between
// unprotected fields, types into the screen and screen_image, and returns
// on a key that ends editing with last_key and current_field set.
#pragma once

#include "form/form_app.h"

namespace regform {

void EditFields(FormApp& app);
void SettleField(FormApp& app);

// Text colour of a colour letter as the editor sets it; -1 for no change.
int EditorColour(char colour_letter);

}  // namespace regform
