#pragma once

// Version texts such as "1.5.1", "v1.6" or "1.5.1-beta.2", read and compared.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {

class AppVersion {
  public:
    // One to four non-negative numbers.
    std::vector<int64_t> components;

    // Reads a version text: white space around it, a leading "v" or "V" and a
    // suffix after "-" or "+" are ignored; one to four dot-separated decimal
    // numbers must remain. Anything else is not a version.
    static std::optional<AppVersion> parse(std::string_view text);

    // The components joined with ".": "v1.5" reads back as "1.5".
    std::string description() const;

    // True only when both texts are versions and the candidate is greater.
    static bool isNewer(std::string_view candidate, std::string_view current);

    // Position by position, a missing component counting as 0: 1.5 equals 1.5.0.
    std::strong_ordering operator<=>(const AppVersion& other) const;
    bool operator==(const AppVersion& other) const { return (*this <=> other) == 0; }
};

}  // namespace vantry
