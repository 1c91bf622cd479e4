/*
 * Turns changes of the blocked or allowed names into packet filter calls, using the addresses that
 * `learn` put in the book. `block` and `refuseAllBut` share `_cutUntil`, the expiry of each cut,
 * and `_allowListCuts` marks those that belong to allow-list focus. `_tableMayExist` is set before
 * a cut or refusal is asked for and cleared only by a successful `removeAll`. A refused filter
 * call becomes at most a log line, and the daemon goes on.
 */
#include "daemon/enforcement/connection_cutter.hpp"

#include <algorithm>
#include <utility>

namespace vantry {

namespace {

constexpr std::string_view cutFailure = "connections to blocked sites cannot be cut";

}  // namespace

ConnectionCutter::ConnectionCutter(PacketFilter& filter, Clock& clock, std::vector<IPAddress> resolvers,
                                   size_t bookCapacity)
    : _filter(filter), _clock(clock), _resolvers(std::move(resolvers)), _book(bookCapacity) {}

void ConnectionCutter::learn(const std::vector<LearnedAddress>& learned) {
    for (const LearnedAddress& address : learned) _book.learn(address);
}

ConnectionCutter::News ConnectionCutter::block(std::shared_ptr<const DomainIndex> blocked) {
    News news;
    const Moment now = _clock.now();
    // Allow-list focus keeps the table (and the resolvers refused) with nothing blocked.
    if (blocked->empty() && !_allowList) {
        _blocked = std::move(blocked);
        // A failed removal leaves `_tableMayExist` true, so the next call with nothing blocked
        // tries again.
        if (_tableMayExist) return removeAll();
        return news;
    }
    refuseResolvers(news);
    // Expired entries go first, so that `cutting` names only addresses still cut. A cut made at 0
    // s is over at exactly 300 s.
    std::erase_if(_cutUntil, [&](const auto& entry) { return entry.second <= now; });
    std::vector<IPAddress> cutting;
    // What allow-list focus cut is its own to release, not the blocklist's.
    for (const auto& [address, until] : _cutUntil) {
        if (std::find(_allowListCuts.begin(), _allowListCuts.end(), address) == _allowListCuts.end())
            cutting.push_back(address);
    }
    const AddressBook::CutChange change = _book.change(*_blocked, *blocked, cutting, now);
    // The comparison above needs the old index, so it is replaced only here.
    _blocked = std::move(blocked);

    if (!change.release.empty()) {
        const PacketFilter::Outcome released = _filter.release(change.release);
        if (released.ok) {
            // Forgotten only once the filter has let go; after a failure the entry stays until it
            // expires, and the next change still counts it as cut.
            for (const IPAddress& address : change.release) _cutUntil.erase(address);
        } else {
            failed(cutFailure, released, news);
        }
    }
    if (!change.cut.empty()) {
        _tableMayExist = true;
        const PacketFilter::Outcome cut = _filter.cut(change.cut, cutFor);
        if (cut.ok) {
            for (const IPAddress& address : change.cut) _cutUntil[address] = now + cutFor;
            news.push_back("connections cut to " + std::to_string(change.cut.size()) +
                           " address(es) of blocked sites for " + std::to_string(cutFor.count()) + " s");
            _failing = false;
        } else {
            failed(cutFailure, cut, news);
        }
    }
    return news;
}

void ConnectionCutter::refuseResolvers(News& news) {
    // Refused once, until `removeAll` resets the flag; after a failure the next `block` or
    // `refuseAllBut` that gets here tries again.
    if (_refusing || _resolvers.empty()) return;
    _tableMayExist = true;
    const PacketFilter::Outcome refused = _filter.refuseEncryptedDNS(_resolvers);
    if (refused.ok) {
        _refusing = true;
    } else {
        failed("encrypted DNS to the well-known resolvers cannot be refused", refused, news);
    }
}

ConnectionCutter::News ConnectionCutter::refuseAllBut(std::shared_ptr<const DomainIndex> allowed) {
    News news;
    const Moment now = _clock.now();
    _allowList = allowed != nullptr;
    if (!allowed) {
        // The table stays: the DNS capture lives in it through the break that follows.
        std::vector<IPAddress> release;
        for (const IPAddress& address : std::exchange(_allowListCuts, {})) {
            // An address without an entry was swept or released earlier and needs no release now.
            if (_cutUntil.erase(address) > 0) release.push_back(address);
        }
        if (release.empty()) return news;
        const PacketFilter::Outcome released = _filter.release(release);
        if (!released.ok) failed(cutFailure, released, news);
        return news;
    }
    refuseResolvers(news);
    std::vector<IPAddress> cut;
    for (const IPAddress& address : _book.outside(*allowed, now)) {
        const auto found = _cutUntil.find(address);
        // An address under a running blocklist cut is left out, so that ending the focus does not
        // release it with the focus's own.
        if (found == _cutUntil.end() || found->second <= now) cut.push_back(address);
    }
    if (cut.empty()) return news;
    _tableMayExist = true;
    const PacketFilter::Outcome outcome = _filter.cut(cut, cutFor);
    if (!outcome.ok) {
        failed(cutFailure, outcome, news);
        return news;
    }
    for (const IPAddress& address : cut) _cutUntil[address] = now + cutFor;
    _allowListCuts = cut;
    news.push_back("connections cut to " + std::to_string(cut.size()) +
                   " address(es) of sites outside the allow list for " + std::to_string(cutFor.count()) +
                   " s");
    _failing = false;
    return news;
}

ConnectionCutter::News ConnectionCutter::removeAll() {
    News news;
    _cutUntil.clear();
    _allowListCuts.clear();
    _refusing = false;
    const PacketFilter::Outcome removed = _filter.removeAll();
    if (removed.ok) {
        _tableMayExist = false;
        _failing = false;
    } else {
        failed(cutFailure, removed, news);
    }
    return news;
}

void ConnectionCutter::failed(std::string_view what, const PacketFilter::Outcome& outcome, News& news) {
    // The flag stays set until a cut or a removal succeeds; a successful release or refusal does
    // not clear it.
    if (std::exchange(_failing, true)) return;
    news.push_back("ERROR: " + std::string(what) + " (" + outcome.error +
                   ") \u2014 the DNS block carries on");
}

}  // namespace vantry
