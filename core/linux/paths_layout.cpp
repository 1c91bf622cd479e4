#include "core/paths_layout.hpp"

namespace vantry {

const PathsLayout& PathsLayout::platform() { return fhs; }

}  // namespace vantry
