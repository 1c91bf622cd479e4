#pragma once

// The indicator's menu on the session bus as com.canonical.dbusmenu, the interface panels read a
// StatusNotifierItem's menu through: a flat list of entries under the root (id 0), entry i having
// the id i + 1. A panel asks for the layout and sends "clicked" events; a new list bumps the
// layout's revision and tells the panel. Failures to export are reported by `exported`.

#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "indicator/indicator_view.hpp"

namespace vantry {

class DBusMenu {
  public:
    // Called with the index of the entry chosen.
    using Chosen = std::function<void(size_t index)>;

    DBusMenu(GDBusConnection* connection, std::string objectPath, Chosen chosen);
    ~DBusMenu();
    DBusMenu(const DBusMenu&) = delete;
    DBusMenu& operator=(const DBusMenu&) = delete;

    bool exported() const { return _registration != 0; }
    const std::string& objectPath() const { return _objectPath; }

    // Shows these entries from now on; tells the panel when they changed.
    void show(std::vector<IndicatorMenuItem> items);

  private:
    static void methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                              GError**, gpointer self);

    // The entry `parent` (0: the root) with the entries under it.
    GVariant* layout(size_t parent) const;
    GVariant* properties(size_t id) const;
    // Whether an id names an entry that can be chosen; then runs it.
    bool choose(int32_t id, const std::string& event);

    GDBusConnection* _connection;
    std::string _objectPath;
    Chosen _chosen;
    std::vector<IndicatorMenuItem> _items;
    uint32_t _revision = 1;
    unsigned _registration = 0;
};

}  // namespace vantry
