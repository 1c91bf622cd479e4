#pragma once

// The indicator's icon in the panel, as an org.kde.StatusNotifierItem on the session bus: the
// object under a bus name of its own, registered with the panel's StatusNotifierWatcher whenever
// one is there (again after a panel restart). Its menu is a DBusMenu at `menuPath`. What it shows
// comes from an IndicatorView; a change is announced with the item's New* signals. Failures (no
// watcher, a name not obtained) leave the item unregistered; `registered` says so.

#include <gio/gio.h>

#include <string>

#include "indicator/indicator_view.hpp"

namespace vantry {

class StatusNotifierItem {
  public:
    static constexpr const char* objectPath = "/StatusNotifierItem";

    StatusNotifierItem(GDBusConnection* connection, std::string menuPath);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    void show(const IndicatorView& view);
    bool registered() const { return _registered; }

  private:
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant*, GDBusMethodInvocation* invocation, gpointer);
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError** error, gpointer self);
    static void watcherAppeared(GDBusConnection*, const char*, const char*, gpointer self);
    static void watcherVanished(GDBusConnection*, const char*, gpointer self);
    void emit(const char* signal, GVariant* arguments = nullptr) const;

    GDBusConnection* _connection;
    std::string _menuPath;
    std::string _busName;
    IndicatorView _view;
    unsigned _registration = 0;
    unsigned _ownership = 0;
    unsigned _watch = 0;
    bool _registered = false;
};

}  // namespace vantry
