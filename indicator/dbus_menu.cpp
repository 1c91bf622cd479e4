#include "indicator/dbus_menu.hpp"

#include <utility>

namespace vantry {

namespace {

const char* const introspection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    return node->interfaces[0];
}

}  // namespace

DBusMenu::DBusMenu(GDBusConnection* connection, std::string objectPath, Chosen chosen)
    : _connection(connection), _objectPath(std::move(objectPath)), _chosen(std::move(chosen)) {
    static const GDBusInterfaceVTable vtable = {&DBusMenu::methodCall, &DBusMenu::property, nullptr, {}};
    _registration = g_dbus_connection_register_object(_connection, _objectPath.c_str(), interfaceInfo(),
                                                      &vtable, this, nullptr, nullptr);
}

DBusMenu::~DBusMenu() {
    if (_registration != 0) g_dbus_connection_unregister_object(_connection, _registration);
}

void DBusMenu::show(std::vector<IndicatorMenuItem> items) {
    if (items == _items) return;
    _items = std::move(items);
    ++_revision;
    g_dbus_connection_emit_signal(_connection, nullptr, _objectPath.c_str(), "com.canonical.dbusmenu",
                                  "LayoutUpdated", g_variant_new("(ui)", _revision, 0), nullptr);
}

GVariant* DBusMenu::properties(size_t id) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    if (id == 0) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else if (id <= _items.size()) {
        const IndicatorMenuItem& item = _items[id - 1];
        if (item.separator()) {
            g_variant_builder_add(&builder, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item.label.c_str()));
            g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
        }
    }
    return g_variant_builder_end(&builder);
}

GVariant* DBusMenu::layout(size_t parent) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (parent != 0) return g_variant_new("(i@a{sv}av)", int32_t(parent), properties(parent), &children);
    for (size_t id = 1; id <= _items.size(); ++id) {
        g_variant_builder_add(&children, "v",
                              g_variant_new("(i@a{sv}@av)", int32_t(id), properties(id),
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0)));
    }
    return g_variant_new("(i@a{sv}av)", 0, properties(0), &children);
}

bool DBusMenu::choose(int32_t id, const std::string& event) {
    if (id < 1 || size_t(id) > _items.size()) return false;
    const IndicatorMenuItem& item = _items[size_t(id) - 1];
    if (event == "clicked" && item.enabled && !item.separator() && _chosen) _chosen(size_t(id) - 1);
    return true;
}

void DBusMenu::methodCall(GDBusConnection*, const char*, const char*, const char*, const char* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    auto& menu = *static_cast<DBusMenu*>(self);
    const std::string name = method;
    if (name == "GetLayout") {
        // Every entry sits right under the root: the root's layout holds them all, an entry's none.
        int32_t parent = 0;
        g_variant_get(parameters, "(ii@as)", &parent, nullptr, nullptr);
        if (parent < 0 || size_t(parent) > menu._items.size()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.NoSuchItem",
                                                       "no such entry");
        } else {
            g_dbus_method_invocation_return_value(
                invocation, g_variant_new("(u@(ia{sv}av))", menu._revision, menu.layout(size_t(parent))));
        }
    } else if (name == "GetGroupProperties") {
        GVariantIter* ids = nullptr;
        g_variant_get(parameters, "(ai@as)", &ids, nullptr);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
        int32_t id = 0;
        while (g_variant_iter_next(ids, "i", &id)) {
            if (id >= 0 && size_t(id) <= menu._items.size())
                g_variant_builder_add(&builder, "(i@a{sv})", id, menu.properties(size_t(id)));
        }
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &builder));
    } else if (name == "GetProperty") {
        int32_t id = 0;
        const char* key = nullptr;
        g_variant_get(parameters, "(i&s)", &id, &key);
        GVariant* all = id >= 0 && size_t(id) <= menu._items.size() ? menu.properties(size_t(id)) : nullptr;
        GVariant* value = all != nullptr ? g_variant_lookup_value(all, key, nullptr) : nullptr;
        if (all != nullptr) g_variant_unref(g_variant_ref_sink(all));
        if (value == nullptr) {
            g_dbus_method_invocation_return_dbus_error(
                invocation, "com.canonical.dbusmenu.Error.NoSuchProperty", "no such entry or property");
        } else {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            g_variant_unref(value);
        }
    } else if (name == "Event") {
        int32_t id = 0;
        const char* event = nullptr;
        g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
        // Answered before the entry runs: a dialog it opens must not keep the panel waiting.
        const std::string chosen = event;
        g_dbus_method_invocation_return_value(invocation, nullptr);
        menu.choose(id, chosen);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(parameters, "(a(isvu))", &events);
        std::vector<std::pair<int32_t, std::string>> chosen;
        GVariantBuilder errors;
        g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
        int32_t id = 0;
        const char* event = nullptr;
        GVariant* data = nullptr;
        uint32_t timestamp = 0;
        while (g_variant_iter_next(events, "(i&svu)", &id, &event, &data, &timestamp)) {
            if (id < 1 || size_t(id) > menu._items.size()) {
                g_variant_builder_add(&errors, "i", id);
            } else {
                chosen.emplace_back(id, event);
            }
            g_variant_unref(data);
        }
        g_variant_iter_free(events);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
        for (const auto& [entry, what] : chosen) menu.choose(entry, what);
    } else if (name == "AboutToShow") {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                      g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }
}

GVariant* DBusMenu::property(GDBusConnection*, const char*, const char*, const char*, const char* name,
                             GError**, gpointer) {
    const std::string key = name;
    if (key == "Version") return g_variant_new_uint32(3);
    if (key == "TextDirection") return g_variant_new_string("ltr");
    if (key == "Status") return g_variant_new_string("normal");
    if (key == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    return nullptr;
}

}  // namespace vantry
