#pragma once
// What the program does with its command line before any window exists, and where a start
// from the desktop's menu records.

namespace ui {

// --help and --version print to standard output: true with exitCode 0. Any other argument is
// refused on standard error: true with exitCode 2. Without arguments false: the program runs.
bool HandleCommandLine(int argc, char** argv, int& exitCode);

// Started from the menu (the menu entry sets CORVANTIS_START=menu), the working folder is the
// user's music folder (the XDG user folder, made if missing; the home folder if none is set),
// so that the ring file and names without a folder land there. From a shell it stays.
void EnterStartFolder();

}  // namespace ui
