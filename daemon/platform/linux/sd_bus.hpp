#pragma once

// The part of libsystemd's sd-bus interface the daemon uses to talk to system services over
// D-Bus, declared by hand so that building needs no libsystemd headers, and loaded at run time so
// that the daemon runs where the library is missing (every function pointer is then null).
// The functions return a negative errno on failure, as libsystemd documents them.

#include <cstddef>
#include <cstdint>

namespace vantry {

struct SdBusHandle;
struct SdBusMessage;

// sd_bus_error: a D-Bus error's name and message; freed with `errorFree`.
struct SdBusError {
    const char* name = nullptr;
    const char* message = nullptr;
    int needFree = 0;
};

struct SdBus {
    // A connection to a bus at an address of one's choosing: new, address, client, start.
    int (*busNew)(SdBusHandle** bus) = nullptr;
    int (*setAddress)(SdBusHandle* bus, const char* address) = nullptr;
    int (*setBusClient)(SdBusHandle* bus, int client) = nullptr;
    int (*start)(SdBusHandle* bus) = nullptr;
    // The time a call waits when it names none, the bus's own greeting (Hello) included, which
    // sd-bus otherwise waits 25 s for. Set before `start`; may be missing (libsystemd before 240).
    int (*setMethodCallTimeout)(SdBusHandle* bus, uint64_t microseconds) = nullptr;
    SdBusHandle* (*flushCloseUnref)(SdBusHandle* bus) = nullptr;
    int (*isOpen)(SdBusHandle* bus) = nullptr;
    int (*newMethodCall)(SdBusHandle* bus, SdBusMessage** message, const char* destination, const char* path,
                         const char* interface, const char* member) = nullptr;
    int (*append)(SdBusMessage* message, const char* types, ...) = nullptr;
    int (*appendArray)(SdBusMessage* message, char type, const void* data, size_t size) = nullptr;
    int (*openContainer)(SdBusMessage* message, char type, const char* contents) = nullptr;
    int (*closeContainer)(SdBusMessage* message) = nullptr;
    int (*enterContainer)(SdBusMessage* message, char type, const char* contents) = nullptr;
    int (*exitContainer)(SdBusMessage* message) = nullptr;
    int (*read)(SdBusMessage* message, const char* types, ...) = nullptr;
    int (*call)(SdBusHandle* bus, SdBusMessage* message, uint64_t timeoutMicroseconds, SdBusError* error,
                SdBusMessage** reply) = nullptr;
    SdBusMessage* (*messageUnref)(SdBusMessage* message) = nullptr;
    void (*errorFree)(SdBusError* error) = nullptr;

    // Whether every function was found.
    bool loaded() const { return call != nullptr; }

    // A client connection to the bus at `address` with `callTimeoutMicroseconds` as the wait of
    // every call that names none, the bus's greeting included (where libsystemd can set it), so
    // that a bus that is slow to answer holds no caller for long. 0 and the connection in `bus`
    // (released with `flushCloseUnref`), or a negative errno and nothing.
    int connect(const char* address, uint64_t callTimeoutMicroseconds, SdBusHandle** bus) const;
    // The system bus, at DBUS_SYSTEM_BUS_ADDRESS (as sd_bus_open_system reads it) or its usual
    // place, connected as `connect` does; null when it cannot be reached.
    SdBusHandle* connectSystem(uint64_t callTimeoutMicroseconds) const;

    // libsystemd's functions, loaded once per process.
    static const SdBus& system();
};

}  // namespace vantry
