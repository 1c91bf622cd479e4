// vantry-indicator: the panel indicator of the user's session (see indicator/indicator.hpp).
//   vantry-indicator                   runs it (once per session; a second one leaves at once)
//   vantry-indicator --autostart-entry prints the XDG autostart entry that starts it with the session

#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>

#include "core/app/indicator_autostart.hpp"
#include "core/vantry_paths.hpp"
#include "indicator/indicator.hpp"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--autostart-entry") == 0) {
        std::fputs(vantry::IndicatorAutostart::entry(true).c_str(), stdout);
        return 0;
    }
    if (argc != 1) {
        std::fputs("usage: vantry-indicator [--autostart-entry]\n", stderr);
        return 2;
    }
    // Without a display the indicator still shows and takes commands; only its dialogs are missing.
    const bool dialogs = gtk_init_check(&argc, &argv);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "vantry-indicator: no session bus: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    // One indicator per session: a second one finds the name taken and leaves.
    struct Owner {
        GMainLoop* loop;
        bool lost = false;
    } owner{loop};
    const unsigned name = g_bus_own_name_on_connection(
        bus, vantry::IndicatorAutostart::busName, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
        [](GDBusConnection*, const char*, gpointer data) {
            auto* owner = static_cast<Owner*>(data);
            owner->lost = true;
            g_main_loop_quit(owner->loop);
        },
        &owner, nullptr);
    {
        vantry::Indicator indicator(bus, vantry::VantryPaths("/"), dialogs, loop);
        g_main_loop_run(loop);
    }
    g_bus_unown_name(name);
    g_main_loop_unref(loop);
    g_object_unref(bus);
    if (owner.lost) {
        std::fputs(
            "vantry-indicator: another indicator runs in this session (or the session bus went away)\n",
            stderr);
        return 1;
    }
    return 0;
}
