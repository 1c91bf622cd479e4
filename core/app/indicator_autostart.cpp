#include "core/app/indicator_autostart.hpp"

namespace vantry::IndicatorAutostart {

std::string entry(bool enabled) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Vantry indicator\n"
        "Comment=Shows whether focus or a break is on, and until when\n"
        "Exec=vantry-indicator\n"
        "Icon=changes-prevent-symbolic\n"
        "Terminal=false\n"
        "NoDisplay=true\n"
        "X-GNOME-Autostart-enabled=";
    text += enabled ? "true\n" : "false\n";
    if (!enabled) text += "Hidden=true\n";
    return text;
}

std::optional<std::filesystem::path> userEntry(const char* configHome, const char* home) {
    // The XDG rule: a relative value is not one, and is ignored.
    if (configHome != nullptr && configHome[0] == '/')
        return std::filesystem::path(configHome) / "autostart" / fileName;
    if (home != nullptr && home[0] == '/')
        return std::filesystem::path(home) / ".config" / "autostart" / fileName;
    return std::nullopt;
}

}  // namespace vantry::IndicatorAutostart
