#pragma once
// Sets the toolkit up for the program, once its application object exists: the dialog font,
// Japanese for Qt's own texts, the dialogs' keys, and the wake-up of posted messages.

namespace ui {

void InitToolkit();

}  // namespace ui
