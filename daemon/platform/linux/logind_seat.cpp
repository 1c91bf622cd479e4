#include "daemon/platform/linux/logind_seat.hpp"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

namespace {

struct FreeString {
    void operator()(char* text) const { std::free(text); }
};
using OwnedString = std::unique_ptr<char, FreeString>;

}  // namespace

const SdLogin& SdLogin::system() {
    // Looked up once, under the function-local static's guard: the daemon asks on every tick.
    static const SdLogin loaded = [] {
        SdLogin api;
        void* library = systemdLibrary();
        if (library == nullptr) return api;
        const bool complete = bindSymbol(library, "sd_seat_get_active", api.seatGetActive) &&
                              bindSymbol(library, "sd_session_get_class", api.sessionGetClass);
        return complete ? api : SdLogin{};
    }();
    return loaded;
}

namespace LogindSeat {

std::optional<uid_t> activeUser(const SdLogin& api) {
    if (api.seatGetActive == nullptr || api.sessionGetClass == nullptr) return std::nullopt;

    char* rawSession = nullptr;
    uid_t uid = 0;
    // Named explicitly: a null seat would mean the caller's own seat, which a daemon does not have.
    const int found = api.seatGetActive("seat0", &rawSession, &uid);
    OwnedString session(rawSession);
    if (found < 0 || session == nullptr) return std::nullopt;

    // While nobody is logged in, the display manager's greeter is the active session; it runs as
    // a system user who must not be taken for the person at the screen.
    char* rawClass = nullptr;
    const int classified = api.sessionGetClass(session.get(), &rawClass);
    OwnedString sessionClass(rawClass);
    if (classified < 0 || sessionClass == nullptr || std::string_view(sessionClass.get()) != "user") {
        return std::nullopt;
    }
    return uid;
}

}  // namespace LogindSeat

}  // namespace vantry
