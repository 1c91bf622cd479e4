#include "daemon/base/status.hpp"

namespace vantry {

Status Status::failure(std::string description) { return Status(std::move(description)); }

Status Status::fromErrorCode(std::error_code error) { return Status(error.message()); }

Status Status::fromErrno(int error) { return fromErrorCode(std::error_code(error, std::system_category())); }

Status Status::fromException(const std::exception& error) {
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return fromErrorCode(system->code());
    return Status(error.what());
}

const std::string& Status::description() const {
    static const std::string none;
    return _description ? *_description : none;
}

}  // namespace vantry
