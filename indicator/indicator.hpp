#pragma once

// The panel indicator of one user's session: it watches state.json, shows what it says through a
// StatusNotifierItem and its menu, and sends the menu's commands to the daemon as vantryctl does,
// through the command files (each one on a thread of its own, so that the panel never waits on
// the daemon's tick). Pause and Add ask in small GTK dialogs when there is a display; the password
// is typed there and goes only into the command file, which nobody else can read.
//
// It also answers the daemon's notifications: the notification service tells the session which
// action the person chose (ActionInvoked), and the indicator, which listens only to that service,
// sends it as the person's command (only commands that need no password are offered) or, for
// "Why?", explains in a notification of its own.

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string>

#include "core/calendar.hpp"
#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/vantry_paths.hpp"
#include "indicator/dbus_menu.hpp"
#include "indicator/indicator_view.hpp"
#include "indicator/status_notifier_item.hpp"

namespace vantry {

class Indicator {
  public:
    static constexpr const char* menuPath = "/MenuBar";

    // `dialogs`: whether GTK has a display to ask in.
    Indicator(GDBusConnection* connection, VantryPaths paths, bool dialogs, GMainLoop* loop);
    ~Indicator();
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    // Reads state.json again and shows what it says.
    void refresh();

    // Sends a command and, when the answer comes, shows a refusal and reads the state again.
    void send(CommandEnvelope envelope);

  private:
    void choose(size_t index);
    void askPause();
    void askSite();
    void openReport();
    void tell(const std::string& summary, const std::string& body);
    void actionInvoked(const std::string& key);
    // A notification of the indicator's own, without actions.
    void notify(const std::string& summary, const std::string& body);

    static void stateDirectoryChanged(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent,
                                      gpointer self);
    static void notificationSignal(GDBusConnection*, const char*, const char*, const char*, const char*,
                                   GVariant* parameters, gpointer self);

    GDBusConnection* _connection;
    VantryPaths _paths;
    bool _dialogs;
    GMainLoop* _loop;
    Calendar _calendar;
    IndicatorView _view;
    DBusMenu _menu;
    StatusNotifierItem _item;
    GFileMonitor* _monitor = nullptr;
    unsigned _timer = 0;
    unsigned _actions = 0;
};

// The site a person means by what they typed: the host of an address, or the text itself trimmed.
std::string siteOf(const std::string& typed);

}  // namespace vantry
