#pragma once
// For tests only: the toolkit on its headless platform, and dispatching of pending messages.

namespace ui {
void InitToolkitFonts();
}

// Creates the application on the offscreen platform (unless QT_QPA_PLATFORM says otherwise).
void InitUiForTests();
// Dispatches what is pending; with ms > 0 keeps dispatching for that long.
void PumpMessages(int ms = 0);
