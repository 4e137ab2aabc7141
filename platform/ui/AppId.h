#pragma once
// The program's application id: its name on the session bus, and the name of its desktop file,
// metainfo and icon. The command stays corvantis.

namespace ui {

inline constexpr const char* kAppId = "io.github.corvantis.Corvantis";
// The object that org.freedesktop.Application clients (gapplication) derive from the id.
inline constexpr const char* kAppObjectPath = "/io/github/corvantis/Corvantis";
// The program's own interface beside org.freedesktop.Application: commands with their answers,
// and the copy's working folder, by which a command finds its copy.
inline constexpr const char* kRemoteInterface = "io.github.corvantis.Corvantis.Remote";
// The error a command that cannot be carried out now is answered with.
inline constexpr const char* kRefusedError = "io.github.corvantis.Corvantis.Error.Refused";

}  // namespace ui
