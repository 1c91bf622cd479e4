#include "daemon/platform/linux/sd_bus.hpp"

#include <cstdlib>

#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

SdBusHandle* SdBus::connectSystem(uint64_t callTimeoutMicroseconds) const {
    if (!loaded()) return nullptr;
    SdBusHandle* bus = nullptr;
    if (setMethodCallTimeout == nullptr) return openSystem(&bus) < 0 ? nullptr : bus;
    if (busNew(&bus) < 0) return nullptr;
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (setAddress(bus, address != nullptr ? address : "unix:path=/run/dbus/system_bus_socket") < 0 ||
        setBusClient(bus, 1) < 0 || setMethodCallTimeout(bus, callTimeoutMicroseconds) < 0 ||
        start(bus) < 0) {
        flushCloseUnref(bus);
        return nullptr;
    }
    return bus;
}

const SdBus& SdBus::system() {
    static const SdBus loaded = [] {
        SdBus api;
        void* library = systemdLibrary();
        if (library == nullptr) return api;
        const bool complete = bindSymbol(library, "sd_bus_open_system", api.openSystem) &&
                              bindSymbol(library, "sd_bus_new", api.busNew) &&
                              bindSymbol(library, "sd_bus_set_address", api.setAddress) &&
                              bindSymbol(library, "sd_bus_set_bus_client", api.setBusClient) &&
                              bindSymbol(library, "sd_bus_start", api.start) &&
                              bindSymbol(library, "sd_bus_flush_close_unref", api.flushCloseUnref) &&
                              bindSymbol(library, "sd_bus_is_open", api.isOpen) &&
                              bindSymbol(library, "sd_bus_message_new_method_call", api.newMethodCall) &&
                              bindSymbol(library, "sd_bus_message_append", api.append) &&
                              bindSymbol(library, "sd_bus_message_append_array", api.appendArray) &&
                              bindSymbol(library, "sd_bus_message_open_container", api.openContainer) &&
                              bindSymbol(library, "sd_bus_message_close_container", api.closeContainer) &&
                              bindSymbol(library, "sd_bus_message_enter_container", api.enterContainer) &&
                              bindSymbol(library, "sd_bus_message_exit_container", api.exitContainer) &&
                              bindSymbol(library, "sd_bus_message_read", api.read) &&
                              bindSymbol(library, "sd_bus_call", api.call) &&
                              bindSymbol(library, "sd_bus_message_unref", api.messageUnref) &&
                              bindSymbol(library, "sd_bus_error_free", api.errorFree);
        if (!complete) return SdBus{};
        // Optional: without it a bus is opened all the same.
        bindSymbol(library, "sd_bus_set_method_call_timeout", api.setMethodCallTimeout);
        return api;
    }();
    return loaded;
}

}  // namespace vantry
