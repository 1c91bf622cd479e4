#include "core/paths_layout.hpp"

namespace vantry {

const PathsLayout& PathsLayout::platform() { return library; }

}  // namespace vantry
