// The address book of the connection cut at its bound: 10,000 configured sites whose
// answers fill it (a few names and addresses each, more than it keeps), the memory it
// then holds (the "bytes" counter, measured from the allocator), and the work of
// choosing the addresses when all of them become blocked at once.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/address_book.hpp"

namespace {

using namespace vantry;

constexpr int sites = 10'000;

std::string siteName(int site) { return "site" + std::to_string(site) + ".example"; }

// Four names a site (the site, www, cdn, api), each answered with two IPv4 and two IPv6
// addresses: 160,000 answers, more than the book's bound.
void fill(AddressBook& book, Moment at) {
    for (int site = 0; site < sites; ++site) {
        for (const char* prefix : {"", "www.", "cdn.", "api."}) {
            const std::string name = prefix + siteName(site);
            for (uint8_t n = 0; n < 4; ++n) {
                IPAddress address;
                address.family = n < 2 ? IPAddress::Family::v4 : IPAddress::Family::v6;
                address.bytes = {
                    10, uint8_t(site >> 8), uint8_t(site), uint8_t(n), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                    0,  uint8_t(prefix[0])};
                book.learn({name, address, at, 300});
            }
        }
    }
}

void BM_AddressBookFull(benchmark::State& state) {
    const Moment at = momentFromSeconds(1'741'075'200);
    for (auto _ : state) {
        const size_t before = mallinfo2().uordblks;
        AddressBook book;
        fill(book, at);
        state.counters["bytes"] = double(mallinfo2().uordblks - before);
        state.counters["entries"] = double(book.size());
        benchmark::DoNotOptimize(book);
    }
}
BENCHMARK(BM_AddressBookFull)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AddressBookChangeAllBlocked(benchmark::State& state) {
    const Moment at = momentFromSeconds(1'741'075'200);
    AddressBook book;
    fill(book, at);
    std::vector<std::string> names;
    for (int site = 0; site < sites; ++site) names.push_back(siteName(site));
    std::sort(names.begin(), names.end());
    const DomainIndex none;
    const DomainIndex all(NameList::of(names));
    for (auto _ : state) {
        const AddressBook::CutChange change = book.change(none, all, {}, at);
        state.counters["cut"] = double(change.cut.size());
        benchmark::DoNotOptimize(change);
    }
}
BENCHMARK(BM_AddressBookChangeAllBlocked)->Unit(benchmark::kMillisecond);

}  // namespace
