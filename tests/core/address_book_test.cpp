#include "core/address_book.hpp"

#include <gtest/gtest.h>

namespace vantry {
namespace {

// The parse result is dereferenced unchecked, so pass only literals that are valid addresses.
IPAddress ip(const char* text) { return *IPAddress::parse(text); }

// A fixed instant, 2025-03-04 08:00 UTC; the tests use offsets from it and so do not depend on the
// day they run.
const Moment start = momentFromSeconds(1'741'075'200);

Moment after(std::chrono::seconds seconds) { return start + seconds; }

DomainIndex index(std::initializer_list<std::string_view> names) { return DomainIndex(NameList(names)); }

TEST(AddressBookTest, ChangeCutsNewlyBlockedAndSparesSharedAddresses) {
    AddressBook book;
    book.learn({"video.example", ip("203.0.113.1"), start, 60});
    book.learn({"cdn.video.example", ip("2001:db8::1"), start, 60});
    book.learn({"chat.example", ip("203.0.113.2"), start, 60});
    // Shared with a site that stays reachable: never cut.
    book.learn({"video.example", ip("198.51.100.9"), start, 60});
    book.learn({"news.example", ip("198.51.100.9"), start, 60});

    const DomainIndex none;
    const DomainIndex chatOnly = index({"chat.example"});
    const DomainIndex both = index({"chat.example", "video.example"});

    // The two indexes are held by reference, so they must be named locals that outlive the table,
    // as none, chatOnly and both do.
    struct Case {
        const char* name;
        const DomainIndex& was;
        const DomainIndex& now;
        // The addresses already being cut before the change. An address in this list that should
        // stay cut must appear in neither half of the expected result.
        std::vector<IPAddress> cutting;
        AddressBook::CutChange expected;
    };
    const std::vector<Case> cases = {
        {"focus starts", none, both, {}, {{ip("203.0.113.1"), ip("203.0.113.2"), ip("2001:db8::1")}, {}}},
        {"one more site blocked",
         chatOnly,
         both,
         {ip("203.0.113.2")},
         {{ip("203.0.113.1"), ip("2001:db8::1")}, {}}},
        {"a site unblocked: its addresses go",
         both,
         chatOnly,
         {ip("203.0.113.1"), ip("203.0.113.2"), ip("2001:db8::1")},
         {{}, {ip("203.0.113.1"), ip("2001:db8::1")}}},
        {"an address nobody accounts for goes",
         chatOnly,
         chatOnly,
         {ip("192.0.2.77")},
         {{}, {ip("192.0.2.77")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten seconds after the answers they are all still live, so only the change of names
        // decides the result.
        EXPECT_EQ(book.change(c.was, c.now, c.cutting, after(std::chrono::seconds(10))), c.expected);
    }
}

TEST(AddressBookTest, AnswersLiveForTheRetentionOrALongerTTL) {
    AddressBook book;
    const auto retention = std::chrono::duration_cast<std::chrono::seconds>(AddressBook::retention);
    book.learn({"short.example", ip("192.0.2.1"), start, 30});
    // Twice the retention, so here the TTL decides how long the answer lives; the 30 seconds of
    // the other name are raised to the retention instead.
    book.learn({"long.example", ip("192.0.2.2"), start, uint32_t(retention.count() * 2)});
    const DomainIndex none;
    const DomainIndex blocked = index({"long.example", "short.example"});
    const auto cutAt = [&](std::chrono::seconds when) {
        return book.change(none, blocked, {}, after(when)).cut;
    };
    EXPECT_EQ(cutAt(retention - std::chrono::seconds(1)),
              (std::vector<IPAddress>{ip("192.0.2.1"), ip("192.0.2.2")}));
    // The end is exclusive: one second earlier the short answer was still cut, at exactly the
    // retention it is gone.
    EXPECT_EQ(cutAt(retention), std::vector<IPAddress>{ip("192.0.2.2")});
    EXPECT_EQ(cutAt(retention * 2), std::vector<IPAddress>{});
    // Answered again, the short one lives again from then.
    book.learn({"short.example", ip("192.0.2.1"), after(retention), 30});
    // This is the last second for both: the short answer runs one retention from its renewal at
    // retention, the long one two retentions from start.
    EXPECT_EQ(cutAt(retention * 2 - std::chrono::seconds(1)),
              (std::vector<IPAddress>{ip("192.0.2.1"), ip("192.0.2.2")}));
    // Learning a known name and address again renews the entry and does not add a third.
    EXPECT_EQ(book.size(), 2u);
}

TEST(AddressBookTest, OldestAnswerGoesFirstPastCapacity) {
    AddressBook book(3);
    book.learn({"a.example", ip("192.0.2.1"), after(std::chrono::seconds(1)), 60});
    book.learn({"b.example", ip("192.0.2.2"), after(std::chrono::seconds(2)), 60});
    book.learn({"c.example", ip("192.0.2.3"), after(std::chrono::seconds(3)), 60});
    // a is answered again, so b is now the oldest and makes room for d.
    book.learn({"a.example", ip("192.0.2.1"), after(std::chrono::seconds(4)), 60});
    book.learn({"d.example", ip("192.0.2.4"), after(std::chrono::seconds(5)), 60});
    EXPECT_EQ(book.size(), 3u);
    const DomainIndex none;
    const DomainIndex all = index({"a.example", "b.example", "c.example", "d.example"});
    EXPECT_EQ(book.change(none, all, {}, after(std::chrono::seconds(6))).cut,
              (std::vector<IPAddress>{ip("192.0.2.1"), ip("192.0.2.3"), ip("192.0.2.4")}));
}

TEST(AddressBookTest, OutsideTheAllowListAreTheLiveAddressesNoAllowedNameShares) {
    AddressBook book;
    book.learn({"docs.example", ip("192.0.2.1"), start, 60});
    book.learn({"video.example", ip("203.0.113.1"), start, 60});
    book.learn({"cdn.video.example", ip("2001:db8::1"), start, 60});
    // The same address as an allowed name must stay reachable, though shared.example itself is not
    // on the list.
    book.learn({"shared.example", ip("192.0.2.1"), start, 60});  // docs' address
    // The text ends in "docs.example" but not at a label boundary, so the name is not a subdomain
    // and its address is cut.
    book.learn({"notdocs.example", ip("203.0.113.2"), start, 60});
    EXPECT_EQ(book.outside(index({"docs.example"}), after(std::chrono::seconds(1))),
              (std::vector<IPAddress>{ip("203.0.113.1"), ip("203.0.113.2"), ip("2001:db8::1")}));
    // Answers past their life are not cut.
    EXPECT_TRUE(book.outside(index({"docs.example"}), after(AddressBook::retention + std::chrono::seconds(1)))
                    .empty());
}

}  // namespace
}  // namespace vantry
