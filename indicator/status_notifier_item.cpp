#include "indicator/status_notifier_item.hpp"

#include <unistd.h>

#include <utility>

namespace vantry {

namespace {

const char* const watcherName = "org.kde.StatusNotifierWatcher";

const char* const introspection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Activate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg type="i" direction="in"/><arg type="i" direction="in"/></method>
    <method name="Scroll"><arg type="i" direction="in"/><arg type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
  </interface>
</node>)xml";

GDBusInterfaceInfo* interfaceInfo() {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
    return node->interfaces[0];
}

GVariant* noPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, std::string menuPath)
    : _connection(connection),
      _menuPath(std::move(menuPath)),
      _busName("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1") {
    static const GDBusInterfaceVTable vtable = {
        &StatusNotifierItem::methodCall, &StatusNotifierItem::property, nullptr, {}};
    _registration = g_dbus_connection_register_object(_connection, objectPath, interfaceInfo(), &vtable, this,
                                                      nullptr, nullptr);
    _ownership = g_bus_own_name_on_connection(_connection, _busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                              nullptr, nullptr, nullptr, nullptr);
    _watch = g_bus_watch_name_on_connection(_connection, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &StatusNotifierItem::watcherAppeared,
                                            &StatusNotifierItem::watcherVanished, this, nullptr);
}

StatusNotifierItem::~StatusNotifierItem() {
    g_bus_unwatch_name(_watch);
    g_bus_unown_name(_ownership);
    if (_registration != 0) g_dbus_connection_unregister_object(_connection, _registration);
}

void StatusNotifierItem::watcherAppeared(GDBusConnection* connection, const char*, const char*,
                                         gpointer self) {
    auto& item = *static_cast<StatusNotifierItem*>(self);
    // Registered under the bus name, so that the watcher finds the object at the standard path.
    g_dbus_connection_call(
        connection, watcherName, "/StatusNotifierWatcher", watcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", item._busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer self) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            static_cast<StatusNotifierItem*>(self)->_registered = reply != nullptr;
            if (reply != nullptr) g_variant_unref(reply);
            if (error != nullptr) {
                g_printerr("vantry-indicator: the panel did not take the item: %s\n", error->message);
                g_error_free(error);
            }
        },
        self);
}

void StatusNotifierItem::watcherVanished(GDBusConnection*, const char*, gpointer self) {
    static_cast<StatusNotifierItem*>(self)->_registered = false;
}

void StatusNotifierItem::emit(const char* signal, GVariant* arguments) const {
    g_dbus_connection_emit_signal(_connection, nullptr, objectPath, "org.kde.StatusNotifierItem", signal,
                                  arguments, nullptr);
}

void StatusNotifierItem::show(const IndicatorView& view) {
    const IndicatorView old = std::exchange(_view, view);
    if (old.title != view.title) emit("NewTitle");
    if (old.iconName != view.iconName) emit("NewIcon");
    if (old.title != view.title || old.tooltip != view.tooltip || old.iconName != view.iconName)
        emit("NewToolTip");
    if (old.status != view.status) emit("NewStatus", g_variant_new("(s)", view.status.c_str()));
}

void StatusNotifierItem::methodCall(GDBusConnection*, const char*, const char*, const char*, const char*,
                                    GVariant*, GDBusMethodInvocation* invocation, gpointer) {
    // The item is a menu (ItemIsMenu): clicks open it in the panel, and there is no window to show.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* StatusNotifierItem::property(GDBusConnection*, const char*, const char*, const char*,
                                       const char* name, GError** error, gpointer self) {
    const auto& item = *static_cast<StatusNotifierItem*>(self);
    const IndicatorView& view = item._view;
    const std::string key = name;
    if (key == "Category") return g_variant_new_string("ApplicationStatus");
    if (key == "Id") return g_variant_new_string("vantry");
    if (key == "Title") return g_variant_new_string(view.title.c_str());
    if (key == "Status") return g_variant_new_string(view.status.c_str());
    if (key == "WindowId") return g_variant_new_int32(0);
    if (key == "IconName" || key == "AttentionIconName") return g_variant_new_string(view.iconName.c_str());
    if (key == "IconPixmap" || key == "OverlayIconPixmap" || key == "AttentionIconPixmap") return noPixmaps();
    if (key == "OverlayIconName" || key == "AttentionMovieName" || key == "IconThemePath")
        return g_variant_new_string("");
    if (key == "ToolTip") {
        return g_variant_new("(s@a(iiay)ss)", view.iconName.c_str(), noPixmaps(), view.title.c_str(),
                             view.tooltip.c_str());
    }
    if (key == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    if (key == "Menu") return g_variant_new_object_path(item._menuPath.c_str());
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
    return nullptr;
}

}  // namespace vantry
