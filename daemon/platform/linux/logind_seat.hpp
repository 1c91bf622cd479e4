#pragma once

// The user of the active session on the machine's first seat, as logind reports it through
// libsystemd's sd-login interface. libsystemd is loaded at run time, so the daemon builds and runs
// where it is absent; any failure (no library, no logind, no active session) is reported as nobody.

#include <sys/types.h>

#include <optional>

namespace vantry {

// The sd-login calls used here, declared by hand so that building needs no libsystemd headers.
// Both return a negative errno on failure; strings they hand back are freed with free().
struct SdLogin {
    int (*seatGetActive)(const char* seat, char** session, uid_t* uid) = nullptr;
    int (*sessionGetClass)(const char* session, char** sessionClass) = nullptr;

    // libsystemd's functions, loaded once per process; both null where the library is missing.
    static const SdLogin& system();
};

namespace LogindSeat {

// The user of seat0's active session when it is an ordinary user session ("user" class, not the
// display manager's greeter or lock screen); nothing otherwise or when logind cannot be asked.
std::optional<uid_t> activeUser(const SdLogin& api = SdLogin::system());

}  // namespace LogindSeat

}  // namespace vantry
