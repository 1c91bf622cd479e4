#pragma once

// The administrator policies that turn a browser's encrypted DNS off and lock the
// setting, so that a person cannot send the browser's lookups past the block with
// one click: for the Chromium family a file of our own in each browser's policy
// directory, for Firefox one policy merged into its single policies file, which an
// administrator may own. The texts, the merge and its undoing, and the record of
// what stood in the Firefox file before. Pure; reading and writing the files is the
// caller's.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_coding.hpp"

namespace vantry::BrowserPolicyFiles {

// Our file in a Chromium-family browser's managed-policy directory, and its whole text:
// encrypted DNS off, and Encrypted Client Hello off (which also stops the browser sending
// the extension without a configuration), so that its connections show their names.
inline constexpr std::string_view chromiumFileName = "vantry-encrypted-dns.json";
inline constexpr std::string_view chromiumPolicy =
    "{\n  \"DnsOverHttpsMode\": \"off\",\n  \"EncryptedClientHelloEnabled\": false\n}\n";

// The Firefox policy and the value we give it.
inline constexpr std::string_view firefoxPolicyName = "DNSOverHTTPS";
inline constexpr std::string_view firefoxPolicyValue = R"({"Enabled": false, "Locked": true})";

// What the Firefox file held before the lock first went in, remembered until it comes out.
struct FirefoxOriginal {
    bool fileExisted = false;
    bool policiesExisted = false;       // the file had a "policies" object
    std::optional<std::string> policy;  // the text of the administrator's own "DNSOverHTTPS" value

    static FirefoxOriginal decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const FirefoxOriginal&) const = default;
};

// What to do with the Firefox file.
struct FirefoxChange {
    enum class Outcome {
        unchanged,  // it is as it should be
        rewrite,    // write `text` in its place
        remove,     // it held nothing but what we put there
        invalid,    // it cannot be read as a policies file: left alone, `problem` says why
    };
    Outcome outcome = Outcome::unchanged;
    std::string text;
    std::string problem;
};

// Whether the policies file's text keeps encrypted DNS off and the setting locked.
bool firefoxLocked(std::string_view text);

// The file as it is (absent: there is none), as the original to remember; nothing
// when the text is no policies file.
std::optional<FirefoxOriginal> firefoxOriginal(std::optional<std::string_view> current);

// The lock merged into the file: our value for "DNSOverHTTPS" (the administrator's
// own replaced), every other byte kept.
FirefoxChange lockingFirefox(std::optional<std::string_view> current);

// The lock taken out of the file: the administrator's value put back where there was
// one, otherwise our member taken out, with the "policies" object and the file we
// made for it. A file whose policy someone else changed since is left as it is.
// Without an original, everything around the policy counts as ours.
FirefoxChange unlockingFirefox(std::optional<std::string_view> current,
                               const std::optional<FirefoxOriginal>& original);

// What the daemon keeps while its policies are in place: the directories it made for
// them (to be removed again when empty) and what stood in the Firefox file.
struct Memory {
    std::vector<std::string> createdDirectories;
    std::optional<FirefoxOriginal> firefox;

    bool empty() const { return createdDirectories.empty() && !firefox; }
    static Memory decode(const json::Json& value);
    json::Json encode() const;
    bool operator==(const Memory&) const = default;
};

}  // namespace vantry::BrowserPolicyFiles
