#pragma once

// An application's desktop entry (a ".desktop" file in one of the standard application
// directories), reduced to what tells which program it launches and what a person calls it.
// Parsing is pure; the files are read elsewhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

struct DesktopEntry {
    std::string fileId;  // the path under the applications directory, '/' as '-', without ".desktop"
    std::string name;    // the unlocalised Name
    std::vector<std::string> exec;  // the Exec command line's words, without field codes
    std::optional<std::string> tryExec;
    std::optional<std::string> startupWMClass;
    bool hidden = false;  // Hidden=true: the entry counts as deleted
    bool noDisplay = false;
    bool terminalEmulator = false;  // Categories names TerminalEmulator

    // The [Desktop Entry] group of `text` when it describes an application (Type=Application)
    // with a Name; nothing otherwise. Hidden entries are returned, with `hidden` set, because
    // they mask entries of the same id further down the search path.
    static std::optional<DesktopEntry> parse(std::string_view fileId, std::string_view text);

    // The words of an Exec value (already unescaped at the value level): words split at unquoted
    // blanks, double quotes removed with their backslash escapes, field codes (%f, %U, ...)
    // dropped and "%%" kept as "%". Nothing when the quoting is broken.
    static std::optional<std::vector<std::string>> execWords(std::string_view value);

    // The program the Exec line starts: its first word after an "env" prefix with its
    // assignments and options, or after bare NAME=value assignments. Nothing when there is none,
    // or when that program only starts another one named by a further word (a shell, an
    // interpreter, a package launcher such as flatpak or snap): it is not the application, and
    // every other use of it would be taken for one.
    std::optional<std::string> program() const;

    // The file id of a path relative to an applications directory ("kde4/app.desktop" gives
    // "kde4-app").
    static std::string fileIdOf(std::string_view relativePath);
};

}  // namespace vantry
