/*
 * Finds an executable's application bundle by walking its path from the root and stopping at the
 * first matching directory name, so a nested bundle yields the outer one.
 */
#include "core/app_bundle.hpp"

namespace vantry {

std::optional<AppBundle> AppBundle::of(std::string_view executablePath) {
    constexpr std::string_view suffix = ".app";
    std::string path;
    size_t start = 0;
    while (start <= executablePath.size()) {
        size_t end = executablePath.find('/', start);
        if (end == std::string_view::npos) end = executablePath.size();
        const std::string_view piece = executablePath.substr(start, end - start);
        if (!piece.empty()) {
            // The path is rebuilt from its non-empty pieces, so "//Apps//Demo.app/x" gives
            // "/Apps/Demo.app".
            path += '/';
            path += piece;
            if (piece.size() > suffix.size() && piece.ends_with(suffix)) {
                return AppBundle{path, std::string(piece.substr(0, piece.size() - suffix.size()))};
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace vantry
