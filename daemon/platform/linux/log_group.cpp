#include "daemon/platform/log_group.hpp"

#include <grp.h>

#include <vector>

namespace vantry {

gid_t systemLogGroup() {
    // Debian and its descendants let the "adm" group read /var/log.
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getgrnam_r("adm", &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->gr_gid;
    }
    return 0;
}

}  // namespace vantry
