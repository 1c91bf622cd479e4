/*
 * Fills a table of sd-bus function pointers from the systemd library at run time. The table is all
 * or nothing: if the library or a single symbol is missing, callers get one whose pointers are all
 * null. That is why `loaded` can judge the whole table by one pointer, and callers must ask it
 * before using any other.
 */
#include "daemon/platform/linux/sd_bus.hpp"

#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

const SdBus& SdBus::system() {
    // The initializer runs once, even with several threads arriving together. A failed load is
    // remembered as well, so a library installed later is noticed only after a restart.
    static const SdBus loaded = [] {
        SdBus api;
        void* library = systemdLibrary();
        if (library == nullptr) return api;
        // The chain stops at the first symbol not found, leaving `api` partly filled.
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
        // Returning the partly filled table could make `loaded` true while other pointers are
        // null.
        return complete ? api : SdBus{};
    }();
    return loaded;
}

}  // namespace vantry
