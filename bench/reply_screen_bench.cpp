// What the forwarder pays to look where an upstream's reply leads, per reply: the
// common reply (addresses of the question itself) is only walked over; a reply with
// a CNAME chain is read and its names looked up among the blocked domains (100,000).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/dns_reply.hpp"
#include "core/domain_index.hpp"
#include "support/dns_wire.hpp"

namespace {

using namespace vantry;
using testing::dnsReply;
using testing::encodedName;

const std::vector<uint8_t> toQuestion{0xC0, 0x0C};

const DomainIndex& blocked() {
    static const DomainIndex index = [] {
        std::vector<std::string> names;
        for (int i = 0; i < 100'000; ++i) names.push_back("block" + std::to_string(i) + ".example");
        return DomainIndex(NameList::of(names));
    }();
    return index;
}

void BM_PlainReplyWalked(benchmark::State& state) {
    const std::vector<uint8_t> reply = dnsReply(
        "q1234567.up.test", 1,
        {{"", 1, 300, {192, 0, 2, 99}, 1, toQuestion}, {"", 1, 300, {192, 0, 2, 98}, 1, toQuestion}});
    for (auto _ : state) benchmark::DoNotOptimize(DNSReply::mayNameOthers(reply));
}
BENCHMARK(BM_PlainReplyWalked);

void BM_ChainReadAndLookedUp(benchmark::State& state) {
    const std::vector<uint8_t> reply =
        dnsReply("www.free.example", 1,
                 {{"", 5, 300, encodedName("www.free.example.cdn.net"), 1, toQuestion},
                  {"www.free.example.cdn.net", 5, 60, encodedName("e1234.a.cdn.net")},
                  {"e1234.a.cdn.net", 1, 20, {198, 51, 100, 1}},
                  {"e1234.a.cdn.net", 1, 20, {198, 51, 100, 2}}});
    const DomainIndex& domains = blocked();
    for (auto _ : state) {
        const bool names = DNSReply::mayNameOthers(reply);
        const std::optional<DNSReply> read = DNSReply::read(reply);
        benchmark::DoNotOptimize(names && read && read->leadsInto(domains).has_value());
    }
}
BENCHMARK(BM_ChainReadAndLookedUp);

}  // namespace
