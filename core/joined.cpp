/*
 * Puts the separator before each part but the first; an empty list gives empty text.
 */
#include "core/joined.hpp"

namespace vantry {

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace vantry
