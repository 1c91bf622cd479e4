#pragma once

// The one writer of the hosts file: reads it as bytes (the markers are ASCII
// and UTF-8 alike, so any encoding of the rest is edited safely), merges the
// managed block with HostsFile::updating and writes the result atomically, or in
// place where the file is a mount point, mode 0644. It logs nothing: each caller
// says what the outcome means in its own words.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace vantry {

struct HostsUpdate {
    enum class Outcome {
        unchanged,    // the file already held what it should; nothing written
        written,      // the file was rewritten
        unreadable,   // the file could not be read; `error` says why
        writeFailed,  // the new text could not be written; `error` says why, the file is as it was
    };
    Outcome outcome = Outcome::unchanged;
    std::error_code error;
};

class HostsWriter {
  public:
    explicit HostsWriter(std::filesystem::path hostsFile);

    // The block the file must carry from now on (HostsFile::section), or none to
    // take it out. Setting a different block forgets the confirmed text.
    void setBlock(std::optional<std::string> block);
    const std::optional<std::string>& block() const { return _block; }

    // Makes the file carry the block. The file is read on every call, so a block
    // removed by hand comes back; when its text is the one this writer last wrote
    // or found right for the current block, nothing is merged or written. Before
    // reading, a rewrite in place that a crash interrupted is undone.
    HostsUpdate apply();

  private:
    std::filesystem::path _file;
    std::optional<std::string> _block;
    std::optional<std::string> _confirmed;  // the file's text known right for _block
};

}  // namespace vantry
