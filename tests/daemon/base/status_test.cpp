#include "daemon/base/status.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vantry {
namespace {

TEST(StatusTest, CarriesTheSystemsDescription) {
    struct Case {
        const char* label;
        Status status;
        bool ok;
        std::string description;
    };
    const Case cases[] = {
        {"success", Status::success(), true, ""},
        {"default", Status(), true, ""},
        {"told", Status::failure("disk full"), false, "disk full"},
        {"errno", Status::fromErrno(ENOSPC), false, "No space left on device"},
        {"system error",
         Status::fromException(
             std::system_error(std::make_error_code(std::errc::permission_denied), "write")),
         false, "Permission denied"},
        {"other exception", Status::fromException(std::runtime_error("not a ledger")), false, "not a ledger"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.status.ok(), c.ok);
        EXPECT_EQ(c.status.description(), c.description);
    }
}

}  // namespace
}  // namespace vantry
