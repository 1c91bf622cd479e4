#pragma once

// The user's configuration: blocklists, daily break windows, custom rules, a name
// for focus time and the password record. config.json holds its public copy.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/allowance.hpp"
#include "core/atomic_file.hpp"
#include "core/block_rule.hpp"
#include "core/blocked_app.hpp"
#include "core/break_window.hpp"
#include "core/commitment_lock.hpp"
#include "core/hashing.hpp"
#include "core/json_coding.hpp"
#include "core/password_record.hpp"

namespace vantry {

struct StoredConfig {
    int64_t version = 1;
    std::optional<PasswordRecord> password;
    bool passwordConfigured = false;
    std::vector<std::string> blocklist;
    std::vector<BreakWindow> breaks;
    bool autoAddWWW = true;
    std::optional<std::string> focusName;
    std::vector<BlockedApp> appBlocklist;
    std::vector<BlockRule> rules;
    // Whether the person at the screen is told when focus is near, a break or pause ends and an
    // application was closed. Written only when off, so the file of someone who never turned
    // them off stays as it was.
    bool notifications = true;
    // Whether the browsers' encrypted DNS is locked off by policy while sites are blocked, so
    // that their lookups cannot pass the block. Written only when off, as `notifications`.
    bool lockBrowserDNS = true;
    // Minutes a day that blocked sites and applications may be opened for without the
    // password. Written only when there are some, as `notifications`.
    std::vector<Allowance> allowances;
    // The sites allow-list focus lets through: while it is not empty, focus time refuses every
    // other site. Written only when not empty, so a file without it means no allow list.
    std::vector<std::string> allowlist;
    // The locks the user set against loosening the block. Written only when one is set, so a
    // file without it means no lock.
    CommitmentLock commitment;

    // The configuration of a daemon that has never been set up (version 2).
    static StoredConfig empty();

    // A password record is present, or config.json said one exists.
    bool isConfigured() const { return password.has_value() || passwordConfigured; }
    // Without the password record and with passwordConfigured = isConfigured().
    StoredConfig publicCopy() const;
    // `json::encode` of `encode()`, and of `publicCopy().encode()`: the text of the backup
    // and of config.json. Written without a JSON value for every site of the lists, which
    // would cost several times what the sites themselves cost.
    std::string text() const;
    std::string publicText() const;
    // The trimmed focus name, or "Focus time".
    std::string focusDisplayName() const;
    // Throws std::system_error when the file cannot be read, DecodeError when it does not decode.
    // As `decode` of the parsed file, its lists of sites read without a JSON value for each.
    static StoredConfig load(const std::filesystem::path& file);
    // The record in the file with its blocklist left empty, the names neither kept nor,
    // when they are plain, parsed: for readers of the small fields of a file that may
    // name hundreds of thousands of sites. Fails exactly when `load` does.
    static StoredConfig loadWithoutBlocklist(const std::filesystem::path& file);
    // Writes the record exactly as it is, atomically. Without explicit attributes the
    // file gets mode 0600 when it holds a password record and 0644 otherwise.
    void write(const std::filesystem::path& file) const;
    void write(const std::filesystem::path& file, const FileAttributes& attributes) const;

    static StoredConfig decode(const json::Json& value);
    json::Json encode() const;

  private:
    // `encode()` without the lists of sites, and those lists.
    json::Json encodedWithoutLists() const;
    std::vector<json::StringList> lists() const;

  public:
    bool operator==(const StoredConfig&) const = default;
};

}  // namespace vantry

template <>
struct std::hash<vantry::StoredConfig> {
    size_t operator()(const vantry::StoredConfig& config) const noexcept {
        return vantry::hashFields(
            config.version, config.password, config.passwordConfigured, config.blocklist, config.breaks,
            config.autoAddWWW, config.focusName, config.appBlocklist, config.rules, config.notifications,
            config.lockBrowserDNS, config.allowances, config.allowlist, config.commitment);
    }
};
