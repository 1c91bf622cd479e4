// Preloaded into vantryd by an end-to-end test of a stop asked for at the very
// start: the program's first call to the system, main asking who runs it, sends the
// process a SIGTERM, before anything of the daemon can have been set up.

#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

extern "C" uid_t getuid() {
    static bool sent = false;
    if (!sent) {
        sent = true;
        // To the process, as `kill` from outside sends it, not to this thread alone.
        ::kill(::getpid(), SIGTERM);
    }
    using Call = uid_t (*)();
    static const Call real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "getuid"));
    return real();
}
