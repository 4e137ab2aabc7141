/*
 * Builds the command-line help as one string, with the caller's program name, line ending and
 * optional manual page filled in. UsageText starts with the line that UsageLine makes, repeats the
 * same options after an English "Usage:", then walks a table of fixed lines. A null entry in the
 * table marks the one sentence that depends on the manual page. Nothing is printed here; the
 * caller gets the string.
 */
#include "platform/ui/UsageText.h"

namespace ui {
namespace {

// Shared by the Japanese and the English usage line, so an option added here shows in both. The
// leading space parts it from the program name, which is joined on directly before it.
constexpr const char* kOptions =
    " [--help | --version | --record | --stop | --new | --toggle | --status | --keep [SECONDS] | --mark [TEXT] | --view]";

// The text after the usage lines, one line per entry; "" is an empty line.
constexpr const char* kLines[] = {
    "",
    "Corvantis records sound retroactively: while it records it keeps only the most recent",
    "1 to 9 minutes from the default sound input; Stop writes them into a WAVE file.",
    nullptr,  // "Without arguments it opens its window.", with the manual page when there is one
    "",
    "  --help     print this text and exit",
    "  --version  print the version and exit",
    "",
    "Commands to the running copy, carried out as its buttons 録音, 停止 and 新規 are:",
    "  --record   start recording (with no copy running: start one that records at once)",
    "  --stop     stop and write the recording into the file named in the window",
    "  --new      write the recording out and go on recording under the next name",
    "  --toggle   --record when idle, --stop when recording",
    "  --status   print whether it records, the file name, the ring's length and fill",
    "  --keep [SECONDS]  write the last SECONDS (a whole number above 0; none: all the ring",
    "             holds) into the file named in the window, counting its number up as --new",
    "             does, and go on recording: the ring keeps that sound for Stop and New",
    "  --mark [TEXT]     mark this moment of the recording, with TEXT (at most 200 bytes);",
    "             a WAVE file gets the marks as cue points, FLAC and Ogg files as chapters",
    "  --view     open the window that shows what the ring holds, to listen to a stretch",
    "             and keep it (with no copy running: start one and open it)",
    "A command goes to the copy whose working folder is the current folder, else to the one",
    "started first. Exit status: 0 done, 1 no copy runs, 3 the copy cannot do it now",
    "(a write-out or a question in its window, no file name, not recording); 2 for a",
    "command line it cannot take (--keep with anything but a whole number above 0).",
    "",
    "Where the desktop offers global shortcuts through its portal (KDE Plasma 5.27",
    "and later, GNOME 48 and later, Hyprland), the program binds these commands there",
    "at start, asking for Ctrl+Alt+Shift+B (record), S (stop), N (new), K (the last",
    "minute), M (mark) and V (view); elsewhere bind a key in the desktop's settings",
    "to a command, e.g. corvantis --new.",
    "",
    "The same commands are in the menu of its status icon, where the desktop shows",
    "such icons (a StatusNotifierItem host: KDE Plasma, LXQt, Xfce, GNOME with an",
    "extension; on Windows the notification area).",
};

}  // namespace

// The line ending is part of the result: program "corvantis" with newline "\n" gives "使い方:
// corvantis [--help | ... | --view]" and a line break, so the caller adds none.
std::string UsageLine(const char* program, const char* newline)
{
    return std::string("使い方: ") + program + kOptions + newline;
}

// program and newline must not be null, as both are appended as C strings; manPage may be.
std::string UsageText(const char* program, const char* newline, const char* manPage)
{
    std::string text = UsageLine(program, newline) + "Usage: " + program + kOptions + newline;
    for (const char* line : kLines) {
        if (line) {
            text += line;
        } else {
            // Built here because its end varies: manPage "corvantis(1)" gives "Without arguments
            // it opens its window. See corvantis(1).", while null stops after "window.".
            text += "Without arguments it opens its window.";
            if (manPage)
                text += std::string(" See ") + manPage + ".";
        }
        // Added after the last entry too, so the text ends with a complete line.
        text += newline;
    }
    return text;
}

}  // namespace ui
