#include "core/hosts_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vantry {
namespace {

TEST(HostsFileNormalizeDomain, CanonicalisesOrRefuses) {
    struct Case {
        std::string input;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases{
        {"  HTTPS://User:Secret@WWW.Example.COM:8443/path/page?q=1#top \n", "www.example.com"},
        {"example.com", "example.com"},
        {"\t\r\nexample.org\x0B\x0C", "example.org"},
        {"\u00A0\u2003example.net\u3000\u0085",
         "example.net"},  // non-breaking, em and ideographic spaces, NEL
        {"..example.com.", "example.com"},
        {"host.example:53", "host.example"},
        {"a@b@mail.example.com", "mail.example.com"},
        {"ftp://files.example.com/x", "files.example.com"},
        {"example.com?x=1", "example.com"},
        {"example.com#frag", "example.com"},
        {"www.", std::nullopt},
        {"\u212Aelvin.example", "kelvin.example"},  // KELVIN SIGN lower-cases to ASCII k
        {"my-site.co.uk", "my-site.co.uk"},
        {"123.example.com", "123.example.com"},
        {"1password.com", "1password.com"},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"localhost", std::nullopt},
        {"a..b.com", std::nullopt},
        {"under_score.com", std::nullopt},
        {"bücher.de", std::nullopt},
        {"[::1]", std::nullopt},
        {"http://[2001:db8::1]:80/", std::nullopt},
        {"127.0.0b8::1", std::nullopt},  // shaped like an IPv6 address: not a name with a port
        {"...", std::nullopt},
        {"exa mple.com", std::nullopt},
        {"example.com\u2028", std::nullopt},  // a line separator is neither trimmed nor allowed
        {std::string("exa\0mple.com", 12), std::nullopt},
        {"\xFF"
         "example.com",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(HostsFile::normalizeDomain(c.input), c.expected);
    }
}

// An address is never looked up by name, so blocking one through the hosts file,
// the resolver files or the forwarder would do nothing: address literals are refused.
TEST(HostsFileNormalizeDomain, RefusesAddressLiterals) {
    for (const char* text : {"192.168.1.1", "http://10.0.0.1:8080/x", "user@10.0.0.1", "10.0.0.1.", "10.1",
                             "0x7f.1", "999.1.1.1", "intranet.42", "[::1]", "http://[2001:db8::1]:80/",
                             "2001:db8::1", "::ffff:192.168.1.1", "fe80::1%eth0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(HostsFile::normalizeDomain(text), std::nullopt);
    }
}

TEST(HostsFileIsAddressLiteral, TellsAddressesFromNames) {
    struct Case {
        const char* text;
        bool address;
    };
    const std::vector<Case> cases{
        {"192.168.1.1", true},
        {" https://user@10.0.0.1:8080/x ", true},
        {"10.1", true},
        {"0x7f.1", true},
        {"[::1]", true},
        {"http://[2001:db8::1]:80/", true},
        {"2001:db8::1", true},
        {"fe80::1%eth0", true},
        {"example.com", false},
        {"123.example.com", false},
        {"example.com:8080", false},
        {"", false},
        {"not a domain", false},
        {"a:b", false},
        {"0xgg.example", false},
        {"1.2.3.4.example", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(HostsFile::isAddressLiteral(c.text), c.address);
    }
}

TEST(HostsFileExpanded, NormalisesDeduplicatesSortsAndAddsTwins) {
    struct Case {
        std::string label;
        std::vector<std::string> input;
        bool autoWWW;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"bare domain gains www", {"example.com"}, true, {"example.com", "www.example.com"}},
        {"www domain gains remainder", {"www.example.com"}, true, {"example.com", "www.example.com"}},
        {"both forms and case/slash variants collapse",
         {"Example.com", "www.example.com", "example.com/", "EXAMPLE.COM"},
         true,
         {"example.com", "www.example.com"}},
        {"without twins", {"www.b.com", "a.com", "A.com/"}, false, {"a.com", "www.b.com"}},
        {"byte order, not length order", {"b.io", "a-b.io", "ab.io"}, false, {"a-b.io", "ab.io", "b.io"}},
        {"twin of www name is not renormalised", {"www.com"}, true, {"com", "www.com"}},
        {"empty input", {}, true, {}},
        {"all invalid", {"", "localhost", "bad_name.com", "a..b"}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HostsFile::expanded(c.input, c.autoWWW).strings(), c.expected);
    }
}

TEST(HostsFileSection, BuildsMarkerAndAddressLines) {
    EXPECT_EQ(HostsFile::beginMarker.size(), 46u);
    EXPECT_EQ(HostsFile::endMarker.size(), 30u);
    EXPECT_EQ(HostsFile::section({}),
              "# >>> VANTRY MANAGED BLOCK — DO NOT EDIT >>>\n# <<< VANTRY MANAGED BLOCK <<<");
    EXPECT_EQ(HostsFile::section({"b.com", "a.com"}),
              "# >>> VANTRY MANAGED BLOCK — DO NOT EDIT >>>\n"
              "0.0.0.0 b.com\n"
              ":: b.com\n"
              "0.0.0.0 a.com\n"
              ":: a.com\n"
              "# <<< VANTRY MANAGED BLOCK <<<");
}

class HostsFileUpdating : public ::testing::Test {
  protected:
    const std::string begin{HostsFile::beginMarker};
    const std::string end{HostsFile::endMarker};
    const std::string blockA = HostsFile::section({"a.com"});
    const std::string blockB = HostsFile::section({"b.com", "www.b.com"});
    const std::string user = "127.0.0.1 localhost\n::1 localhost";
};

TEST_F(HostsFileUpdating, MergesAndRemovesTheBlock) {
    struct Case {
        std::string label;
        std::string current;
        std::optional<std::string> section;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"plain file, no block: unchanged", user + "\n", std::nullopt, user + "\n"},
        {"empty block text counts as none", user + "\n", std::string(), user + "\n"},
        {"trailing blank lines and spaces trimmed", user + "\n\n \t\r\n\n", std::nullopt, user + "\n"},
        {"trailing white space trimmed before a block", user + " \n\n\t", blockA,
         user + "\n\n" + blockA + "\n"},
        {"empty file gains a block", "", blockA, "\n\n" + begin + "\n0.0.0.0 a.com\n:: a.com\n" + end + "\n"},
        {"empty file without block", "", std::nullopt, "\n"},
        {"same block: unchanged", user + "\n\n" + blockA + "\n", blockA, user + "\n\n" + blockA + "\n"},
        {"different block replaces it", user + "\n\n" + blockA + "\n", blockB, user + "\n\n" + blockB + "\n"},
        {"block removed", user + "\n\n" + blockA + "\n", std::nullopt, user + "\n"},
        {"two blocks, removed", user + "\n\n" + blockA + "\n\n" + blockB + "\n", std::nullopt, user + "\n"},
        {"two blocks, one fresh block at the end", blockA + "\n" + user + "\n\n" + blockB + "\n", blockB,
         user + "\n\n" + blockB + "\n"},
        {"unmatched begin marker stays, block goes after it", user + "\n" + begin + "\nkept line\n", blockA,
         user + "\n" + begin + "\nkept line\n\n" + blockA + "\n"},
        {"end marker before any begin marker stays", end + "\n" + user + "\n\n" + blockA + "\n", std::nullopt,
         end + "\n" + user + "\n"},
        {"markers found mid-line", "x " + begin + " junk " + end + " y\n", std::nullopt, "x  y\n"},
        {"moved block without its empty line keeps neighbours apart",
         "127.0.0.1 localhost\n" + blockA + "\n::1 localhost\n", std::nullopt, user + "\n"},
        {"moved block with its empty line: cut as usual",
         "127.0.0.1 localhost\n\n" + blockA + "\n::1 localhost\n", std::nullopt, user + "\n"},
        {"text on the end marker's line stays on its own line",
         "127.0.0.1 localhost\n" + blockA + "::1 localhost\n", std::nullopt, user + "\n"},
        {"a marker formed across the seam of a removal is found too",
         "# >>> VANTRY " + blockA + "MANAGED BLOCK — DO NOT EDIT >>>\nold\n" + end + "\n" + user,
         std::nullopt, user + "\n"},
        {"a stray begin marker and the lines after it survive the next update",
         user + "\n" + begin + "\nkept line\n\n" + blockA + "\n", blockB,
         user + "\n" + begin + "\nkept line\n\n" + blockB + "\n"},
        {"nested begin markers: only the innermost block goes", begin + "\n" + user + "\n" + blockA + "\n",
         std::nullopt, begin + "\n" + user + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::optional<std::string_view> section =
            c.section ? std::optional<std::string_view>(*c.section) : std::nullopt;
        EXPECT_EQ(HostsFile::updating(c.current, section), c.expected);
    }
}

TEST_F(HostsFileUpdating, IsIdempotent) {
    const std::vector<std::string> files{"", user, user + "\n\n" + blockA + "\n",
                                         blockB + "\n" + user + "\n" + blockA};
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        for (const std::optional<std::string>& section :
             {std::optional<std::string>(), std::optional(blockB)}) {
            const std::string once = HostsFile::updating(file, section);
            EXPECT_EQ(HostsFile::updating(once, section), once);
        }
    }
}

// Stray markers around the block (left by an edit, a copy or a crash) must settle
// in one update: a second update of the result changes nothing, and the person's
// lines between stray markers stay. Random files over a small alphabet of lines
// find nested and crossed marker combinations that a hand-written table misses.
TEST_F(HostsFileUpdating, StrayMarkersSettleInOneStepAndKeepThePersonsLines) {
    const std::vector<std::string> pieces{begin, end, "user line", "127.0.0.1 other", "", "0.0.0.0 a.com"};
    std::mt19937 random(20261216);
    for (int round = 0; round < 20000; ++round) {
        std::string file;
        const size_t lines = random() % 9;
        for (size_t i = 0; i < lines; ++i) {
            file += pieces[random() % pieces.size()];
            if (i + 1 < lines || random() % 2 == 0) file += '\n';
        }
        for (const std::optional<std::string>& section :
             {std::optional<std::string>(), std::optional(blockA)}) {
            SCOPED_TRACE(::testing::Message() << "file: \"" << file << "\", block: " << section.has_value());
            const std::string once = HostsFile::updating(file, section);
            ASSERT_EQ(HostsFile::updating(once, section), once);
        }
    }
    // The reported case: a stray begin marker before the block and a stray end
    // marker after it, with the person's lines between them.
    const std::string file = begin + "\nkept one\n" + blockA + "\nkept two\n" + end + "\n";
    for (const std::optional<std::string>& section : {std::optional<std::string>(), std::optional(blockB)}) {
        const std::string once = HostsFile::updating(file, section);
        EXPECT_EQ(once, "kept one\nkept two\n" + (section ? "\n" + *section + "\n" : std::string()));
        EXPECT_EQ(HostsFile::updating(once, section), once);
    }
    // Nested: begin, begin, end, end holds nothing of the person's and goes whole.
    EXPECT_EQ(HostsFile::updating(begin + "\n" + blockA + "\n" + end + "\n" + user, std::nullopt),
              user + "\n");
}

}  // namespace
}  // namespace vantry
