#include "ctl/indicator_command.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "core/app/indicator_autostart.hpp"
#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"

namespace vantry::ctl {

namespace {

// Writes the user's entry, enabled or hidden; creates its folder.
void writeIndicatorEntry(const std::filesystem::path& entry, bool enabled) {
    std::filesystem::create_directories(entry.parent_path());
    writeFileAtomically(entry, IndicatorAutostart::entry(enabled), {.mode = 0644});
}

}  // namespace

namespace subcommand {

int indicator(Session& session) {
    const std::string& state = session.arguments.positional().at(0);
    if (state != "on" && state != "off")
        throw UsageError("the indicator is on or off, not \"" + state + "\"");
    const auto entry = IndicatorAutostart::userEntry(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (!entry)
        throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME names a folder to keep the setting in");
    writeIndicatorEntry(*entry, state == "on");
    if (session.json()) {
        session.context.out << json::encode(
                                   {{"startsWithSession", state == "on"}, {"entry", entry->string()}})
                            << '\n';
    } else {
        session.context.out << (state == "on"
                                    ? "The indicator starts with your session (run vantry-indicator to "
                                      "start it now)."
                                    : "The indicator no longer starts with your session (choose Quit in "
                                      "its menu to close it now).")
                            << '\n';
    }
    return exitSuccess;
}

}  // namespace subcommand

}  // namespace vantry::ctl
