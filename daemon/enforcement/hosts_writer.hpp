#pragma once

// The one writer of the hosts file: reads it as bytes (the markers are ASCII
// and UTF-8 alike, so any encoding of the rest is edited safely), merges the
// managed block with HostsFile::updating and writes the result atomically, or in
// place where the file is a mount point, mode 0644. It logs nothing: each caller
// says what the outcome means in its own words.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/enforcement.hpp"
#include "daemon/base/status.hpp"

namespace vantry {

struct HostsUpdate {
    enum class Outcome {
        unchanged,    // the file already held what it should; nothing written
        written,      // the file was rewritten
        missing,      // there is no such file; nothing was written
        unreadable,   // the file could not be read; `status` says why
        writeFailed,  // the new text could not be written; `status` says why, the file is as it was
    };
    Outcome outcome = Outcome::unchanged;
    Status status;  // success, or why the file could not be read (also when missing) or written

    // The file was not brought in line: missing, unreadable or not written.
    bool failed() const { return !status.ok(); }
};

class HostsWriter {
  public:
    explicit HostsWriter(std::filesystem::path hostsFile);

    // The names the file's block must carry from now on (HostsFile::section of
    // them); an empty list takes the block out. A different list forgets what was
    // confirmed. The list is shared, not copied, and the block's text is made only
    // when the file has to be merged.
    void setBlock(DomainList names);
    // Whether the file is to carry a block.
    bool blocking() const { return !_names->empty(); }
    // How many names the block carries.
    size_t names() const { return _names->size(); }

    // Makes the file carry the block. The file is looked at on every call, so a
    // block removed by hand comes back; while it is the very file this writer last
    // wrote or found right for the current block (the same inode, size, and
    // modification and change times, a second or more in the past), it is not read
    // again, and nothing is merged or written. Within that second it is read, and
    // only merged when its text is not the one last found right. Before looking, a
    // rewrite in place that a crash interrupted is undone.
    HostsUpdate apply();

  private:
    // What tells a file apart from its later versions without reading it.
    struct Identity {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        bool operator==(const Identity& other) const;
    };
    static std::optional<Identity> identityOf(const std::filesystem::path& file);
    // The identity, when the file's last change is old enough for its times to show
    // the next one; otherwise nothing, and the file is read again.
    static std::optional<Identity> settled(const std::optional<Identity>& identity);
    static constexpr std::chrono::seconds settleTime{1};

    std::filesystem::path _file;
    DomainList _names = std::make_shared<const NameList>();
    std::optional<Identity> _confirmed;  // the file known right for _names
    // A fingerprint of the text last found right for _names: a file read again
    // within its settling second is compared, not merged with a block built anew.
    struct Fingerprint {
        size_t size;
        size_t hash;
        bool operator==(const Fingerprint&) const = default;
    };
    static Fingerprint fingerprintOf(std::string_view text);
    std::optional<Fingerprint> _right;
};

}  // namespace vantry
