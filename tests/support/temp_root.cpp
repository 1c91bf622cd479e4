/*
 * Builds a throwaway root directory for a test and reads and writes files, throwing on failure so
 * that a broken fixture is not taken for a result.
 */
#include "support/temp_root.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantry::testing {

namespace {
std::filesystem::path makeTemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantry-test-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so afterwards the string is the real path.
    // It creates the directory for its owner only, hence the wider mode set next.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    return pattern;
}
}  // namespace

TempRoot::TempRoot() : _path(makeTemporaryDirectory()), _paths(_path) {
    write("etc/hosts", "127.0.0.1\tlocalhost\n");
}

TempRoot::~TempRoot() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::filesystem::path TempRoot::write(const std::filesystem::path& file, std::string_view content) const {
    const std::filesystem::path target = file.is_absolute() ? file : _path / file;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + target.string());
    return target;
}

std::string TempRoot::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream content;
    // An empty file inserts nothing and sets the fail bit on `content`, but str() still returns
    // the empty string.
    content << in.rdbuf();
    return content.str();
}

unsigned modeOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    // Follows a final link, unlike modeOf: a link gives its target's inode.
    return ::stat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

}  // namespace vantry::testing
