#include "daemon/platform/thread_name.hpp"

#include <pthread.h>

namespace vantry {

void nameCurrentThread(const std::string& name) {
    // The kernel keeps 15 characters and refuses a longer name whole.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace vantry
