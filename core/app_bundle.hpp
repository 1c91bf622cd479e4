#pragma once

// The application bundle an executable belongs to, on systems that package applications
// as "Name.app" directories: the bundle's path and its name without ".app".

#include <optional>
#include <string>
#include <string_view>

namespace vantry {

struct AppBundle {
    std::string path;
    std::string name;
    bool operator==(const AppBundle&) const = default;

    // The outermost bundle on the path: the first piece, from the root, that ends
    // in ".app" and is longer than that. Nothing for executables outside a bundle.
    static std::optional<AppBundle> of(std::string_view executablePath);
};

}  // namespace vantry
