#include "daemon/platform/linux/sd_bus.hpp"

#include <cerrno>
#include <cstdlib>

#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

int SdBus::connect(const char* address, uint64_t callTimeoutMicroseconds, SdBusHandle** bus) const {
    *bus = nullptr;
    if (!loaded()) return -ENOSYS;
    SdBusHandle* made = nullptr;
    int result = busNew(&made);
    if (result < 0) return result;
    if ((result = setAddress(made, address)) < 0 || (result = setBusClient(made, 1)) < 0 ||
        (setMethodCallTimeout != nullptr &&
         (result = setMethodCallTimeout(made, callTimeoutMicroseconds)) < 0) ||
        (result = start(made)) < 0) {
        flushCloseUnref(made);
        return result;
    }
    *bus = made;
    return 0;
}

SdBusHandle* SdBus::connectSystem(uint64_t callTimeoutMicroseconds) const {
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    SdBusHandle* bus = nullptr;
    // Null on failure says it all: the callers report the bus as out of reach.
    connect(address != nullptr ? address : "unix:path=/run/dbus/system_bus_socket", callTimeoutMicroseconds,
            &bus);
    return bus;
}

const SdBus& SdBus::system() {
    static const SdBus loaded = [] {
        SdBus api;
        void* library = systemdLibrary();
        if (library == nullptr) return api;
        const bool complete = bindSymbol(library, "sd_bus_new", api.busNew) &&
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
