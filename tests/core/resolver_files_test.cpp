#include "core/resolver_files.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {
namespace {

TEST(ResolverFiles, ContentAndManagedRecognition) {
    EXPECT_EQ(ResolverFiles::content,
              "# Vantry managed \xE2\x80\x94 removed automatically when the block lifts. Do not edit.\n"
              "nameserver 127.0.0.1\n");
    struct Case {
        std::string text;
        bool managed;
    };
    const std::vector<Case> cases{
        {std::string(ResolverFiles::content), true},
        {std::string(ResolverFiles::marker), true},
        {std::string(ResolverFiles::marker) + "\nnameserver 10.0.0.1\nport 5353\n", true},
        {"nameserver 127.0.0.1\n", false},
        {" " + std::string(ResolverFiles::content), false},
        {"# Vantry managed - removed automatically when the block lifts. Do not edit.\n", false},  // hyphen
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ResolverFiles::isManaged(c.text), c.managed);
    }
}

TEST(ResolverFiles, NeededFilesDropCoveredSubdomains) {
    struct Case {
        std::string label;
        std::vector<std::string> input;
        std::vector<std::string> expected;
        std::vector<std::string_view> alongside = {};
    };
    const std::vector<Case> cases{
        {"parent covers its sub-domain", {"www.example.com", "example.com"}, {"example.com"}},
        {"grandparent covers two levels",
         {"a.b.example.com", "example.com", "b.example.com"},
         {"example.com"}},
        {"a twin alone stays", {"www.example.com", "other.org"}, {"other.org", "www.example.com"}},
        {"text suffix is not a parent", {"notexample.com", "example.com"}, {"example.com", "notexample.com"}},
        {"a bare label covers everything under it", {"com", "example.com", "x.org"}, {"com", "x.org"}},
        {"duplicates once", {"b.com", "a.com", "b.com"}, {"a.com", "b.com"}},
        {"empty", {}, {}},
        {"names alongside join", {"example.com"}, {"a.net", "example.com"}, {"a.net"}},
        {"a listed parent covers a name alongside",
         {"icloud.com"},
         {"icloud.com", "x.org"},
         {"mask.icloud.com", "x.org"}},
        {"a name alongside covers a listed one", {"www.a.net", "b.org"}, {"a.net", "b.org"}, {"a.net"}},
        {"alongside only", {}, {"a.net"}, {"a.net"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto domains = std::make_shared<const NameList>(NameList::of(c.input));
        const ResolverFiles::NeededFiles needed =
            ResolverFiles::neededFiles(DomainIndex(domains), c.alongside);
        EXPECT_EQ(needed.domains, domains);
        EXPECT_EQ(std::vector<std::string>(needed.names.begin(), needed.names.end()), c.expected);
    }
}

}  // namespace
}  // namespace vantry
