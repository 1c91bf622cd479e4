/*
 * These tests check how a pasted or downloaded blocklist is read and how its names are split into
 * commands of limited size. Parsing takes plain, hosts-file and adblock lines mixed in one text,
 * and sorts the entries into names, duplicates and refusals. The splitting test measures encoded
 * envelopes itself, so it checks the real size in bytes and not an estimate.
 */
#include "core/app/blocklist_import.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

TEST(BlocklistImportTest, EachFormatGivesItsNamesAndJunkIsRefused) {
    struct Case {
        const char* text;
        std::vector<std::string> names;
        size_t refused = 0;
    };
    // In a hosts line the leading address is dropped and each name after it is taken. The usual
    // local names there are skipped without being counted, yet a bare "localhost" line is refused.
    // Names beyond ASCII are lowercased and turned into their xn-- form, so both spellings of a
    // name end up the same.
    const Case cases[] = {
        {"example.com", {"example.com"}},
        {"  Example.COM.\r", {"example.com"}},
        {"0.0.0.0 ads.example.com", {"ads.example.com"}},
        {"127.0.0.1\tone.example two.example # trackers", {"one.example", "two.example"}},
        {":: six.example", {"six.example"}},
        {"||adblock.example^", {"adblock.example"}},
        {"bücher.example", {"xn--bcher-kva.example"}},
        {"MÜNCHEN.example.", {"xn--mnchen-3ya.example"}},
        {"[Adblock Plus 2.0]\n# a comment\n! an adblock comment\n\n   \n", {}},
        {"127.0.0.1 localhost\n::1 localhost ip6-localhost ip6-loopback\n255.255.255.255 broadcasthost\n"
         "0.0.0.0 0.0.0.0",
         {}},
        // Not host names: addresses, wildcards, path and exception rules, cosmetic rules,
        // bare labels, underscores, ports, a label over 63 characters, a lone address.
        {"10.0.0.1", {}, 1},
        {"2001:db8::1", {}, 1},
        {"*.example.com", {}, 1},
        {"||ads.example^$third-party", {}, 1},
        {"@@||allowed.example^", {}, 1},
        {"example.com##.banner", {}, 1},
        {"/banner/*", {}, 1},
        {"localhost", {}, 1},
        {"under_score.example", {}, 1},
        {"example.com:443", {}, 1},
        {"example.com/path", {}, 1},
        {"0.0.0.0", {}, 1},
        {"0.0.0.0 *.wild.example", {}, 1},
        {"a..b.example", {}, 1},
        {"bad\xff.example", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const BlocklistImport list = BlocklistImport::parse(c.text);
        EXPECT_EQ(list.names, c.names);
        EXPECT_EQ(list.refused, c.refused);
        EXPECT_EQ(list.duplicates, 0u);
    }
}

TEST(BlocklistImportTest, DuplicatesAcrossFormatsAreCountedOnceAndOrderIsFirstSeen) {
    const BlocklistImport list = BlocklistImport::parse(
        "b.example\n"
        "0.0.0.0 a.example B.EXAMPLE\n"
        "||a.example^\n"
        "b.example.\n"
        "c.example");
    EXPECT_EQ(list.names, (std::vector<std::string>{"b.example", "a.example", "c.example"}));
    EXPECT_EQ(list.duplicates, 3u);
    EXPECT_EQ(list.refused, 0u);
}

TEST(BlocklistImportTest, RefusalsAreCountedWithTheFirstFewAsExamples) {
    std::string text = "ok.example\n*.one\n";
    for (int i = 0; i < 5; ++i) text += "10.0.0." + std::to_string(i) + "\n";
    text += std::string(80, 'x') + "\n";
    const BlocklistImport list = BlocklistImport::parse(text);
    EXPECT_EQ(list.names, std::vector<std::string>{"ok.example"});
    // One wildcard, five addresses and the long label make 7. All are counted, but only the first
    // three are quoted, with line numbers that start at 1.
    EXPECT_EQ(list.refused, 7u);
    EXPECT_EQ(list.refusedExamples,
              (std::vector<std::string>{"line 2: *.one", "line 3: 10.0.0.0", "line 4: 10.0.0.1"}));
    // A long entry is quoted shortened.
    const BlocklistImport longOne = BlocklistImport::parse(std::string(80, 'x'));
    // Of the 80 characters 60 are kept, followed by an ellipsis to show the cut.
    EXPECT_EQ(longOne.refusedExamples,
              std::vector<std::string>{"line 1: " + std::string(60, 'x') + "\u2026"});
}

TEST(BlocklistImportTest, ChunksAreFullAndEachEncodesWithinTheLimit) {
    // The envelope that every chunk will be sent in, complete but for its names. Its own fields
    // take up part of the limit.
    CommandEnvelope shape;
    // As long as a real UUID, because the length of the id counts towards the encoded size.
    shape.id = "00000000-0000-0000-0000-000000000000";
    shape.action = CommandAction::addBlocked;
    shape.appBlocklist = std::vector<BlockedApp>{};
    std::vector<std::string> names;
    // The numbers run from 0 to 23749081, so the names differ in length and a fixed count of names
    // per chunk would not pass.
    for (int i = 0; i < 3000; ++i) names.push_back("site" + std::to_string(i * 7919) + ".example.org");
    const auto encodedSize = [&](const std::vector<std::string>& list) {
        CommandEnvelope envelope = shape;
        envelope.blocklist = list;
        return json::encode(envelope.encode()).size();
    };
    // From a limit that holds only a few names up to the largest command file allowed.
    for (const size_t limit : {size_t(300), size_t(4096), CommandEnvelope::largestFile}) {
        SCOPED_TRACE(limit);
        const std::vector<std::vector<std::string>> chunks = blocklistChunks(names, shape, limit);
        std::vector<std::string> joined;
        for (size_t index = 0; index < chunks.size(); ++index) {
            ASSERT_FALSE(chunks[index].empty());
            EXPECT_LE(encodedSize(chunks[index]), limit);
            // The last chunk may be part empty, so only those with a successor are checked for
            // being full.
            if (index + 1 < chunks.size()) {
                // As large as fits: one more name would break the limit.
                std::vector<std::string> more = chunks[index];
                more.push_back(chunks[index + 1].front());
                EXPECT_GT(encodedSize(more), limit);
            }
            joined.insert(joined.end(), chunks[index].begin(), chunks[index].end());
        }
        // Joined again, the chunks give the input: no name lost, repeated or moved.
        EXPECT_EQ(joined, names);
    }
    EXPECT_TRUE(blocklistChunks({}, shape, 4096).empty());
    // A name that does not fit even alone is an error; it is neither dropped nor sent in a chunk
    // over the limit.
    EXPECT_THROW(blocklistChunks({std::string(200, 'a') + ".example"}, shape, 300), std::invalid_argument);
}

}  // namespace
}  // namespace vantry
