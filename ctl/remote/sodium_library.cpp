#include "ctl/remote/sodium_library.hpp"

#include <sodium.h>

#include <stdexcept>

namespace vantry::ctl {

void requireSodium() {
    // sodium_init is safe to call again and from several threads; it answers 1 once done.
    if (::sodium_init() < 0) throw std::runtime_error("libsodium cannot start: no secure random source");
}

}  // namespace vantry::ctl
