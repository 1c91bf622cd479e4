#pragma once

// Several files of one directory replaced all or nothing, across a crash too.
// Failures before the commit are reported as std::system_error and change nothing.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/atomic_file.hpp"

namespace vantry {

// Every new file is first written whole beside its target under a staged name and
// flushed to disk; this is where a full disk refuses the change. Then a journal
// naming each staged file and its target is written atomically: that write is the
// commit. Only then are the staged files renamed over their targets (a rename
// needs no room on the disk), and the journal goes. A crash before the journal
// leaves staged files that `recover` removes; a crash after it leaves a journal
// that `recover` carries out. Files go in the order they were added.
class FileTransaction {
  public:
    static constexpr std::string_view journalName = ".vantry-journal";
    static constexpr std::string_view stagedPrefix = ".vantry-staged-";

    explicit FileTransaction(std::filesystem::path directory);
    // A change never committed leaves nothing behind.
    ~FileTransaction();
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;

    // Adds the file `name` (a plain name in the directory) with its new content, staged at
    // once, so that the caller need not keep the content: a configuration of many thousand
    // sites is megabytes of text. Throws std::system_error when it cannot be staged; then
    // nothing changed.
    void write(std::string name, std::string_view content, FileAttributes attributes);

    // Throws std::system_error when the journal cannot be written; then nothing changed
    // and nothing is left behind. Once the journal is written the change is made: a
    // rename that still fails (it hardly can) is not thrown but reported by a false
    // result, and the journal stays for `recover` to finish.
    bool commit();

    // At start, before the files are read: finishes a change whose journal was
    // written and removes what an uncommitted one staged. True when it finished one.
    static bool recover(const std::filesystem::path& directory);

  private:
    struct Staged {
        std::string name;
        std::string stagedName;
    };
    std::filesystem::path _directory;
    std::vector<Staged> _files;
    bool _committed = false;
};

}  // namespace vantry
