#include "core/vantry_paths.hpp"

namespace vantry {

VantryPaths::VantryPaths(Path root)
    : _root(std::move(root)), _supportDir(under("/Library/Application Support/Vantry")) {}

VantryPaths::Path VantryPaths::under(std::string_view absolute) const {
    return _root / std::filesystem::path(absolute).relative_path();
}

}  // namespace vantry
