/*
 * Compares the wanted state with the one reached on the previous call and acts on the difference.
 * `keep` derives the wanted status from the list and the DNS capture, hands one shared index to
 * both the forwarder and the cutter, or withdraws it from both, and then reports a status change.
 * `_status` and `_given` carry the result to the next call.
 */
#include "daemon/enforcement/allow_list_focus.hpp"

#include "core/domain_index.hpp"
#include "daemon/dns/dns_forwarder.hpp"
#include "daemon/enforcement/connection_cutter.hpp"

namespace vantry {

AllowListFocus::AllowListFocus(DNSForwarder& forwarder, ConnectionCutter& cutter)
    : _forwarder(forwarder), _cutter(cutter) {}

AllowListFocus::News AllowListFocus::keep(const DomainList& allowed, DNSCapture::Status capture) {
    Status wanted = Status::off;
    if (allowed) wanted = capture == DNSCapture::Status::on ? Status::on : Status::unenforceable;
    News news;
    if (wanted == Status::on) {
        // Equal pointers spare the comparison of the contents. `_given` is set whenever the status
        // is on, so the dereference is reached only with a list present.
        if (_status != Status::on || (allowed != _given && *allowed != *_given)) {
            auto index = std::make_shared<const DomainIndex>(allowed);
            // The forwarder gets the index first, so it already refuses other names when their
            // connections are cut and programs try to reconnect.
            _forwarder.setAllowedNames(index);
            news = _cutter.refuseAllBut(std::move(index));
        }
        // Stored even when only the pointer changed, so that the next call can again settle it by
        // pointer.
        _given = allowed;
    } else if (_status == Status::on) {
        // Also reached when the capture is lost while a list is still wanted: both restrictions
        // are lifted and the warning below follows.
        _forwarder.setAllowedNames(nullptr);
        news = _cutter.refuseAllBut(nullptr);
        _given.reset();
    }
    // A new list while already on changes no status, so it adds no line here; the cutter's own
    // news is still returned.
    if (wanted != _status) {
        switch (wanted) {
            case Status::on:
                news.push_back("allow-list focus in force \u2014 only the " +
                               std::to_string(allowed->size()) +
                               " allowed names and their sub-domains resolve");
                break;
            case Status::unenforceable:
                news.push_back(
                    std::string("WARNING: allow-list focus cannot be enforced here: not every lookup "
                                "passes the forwarder (DNS capture ") +
                    DNSCapture::name(capture) + ") \u2014 the blocklist stays in force");
                break;
            case Status::off:
                news.push_back("allow-list focus ended");
                break;
        }
    }
    _status = wanted;
    return news;
}

const char* AllowListFocus::name(Status status) {
    switch (status) {
        case Status::on:
            return "on";
        case Status::unenforceable:
            return "unenforceable";
        case Status::off:
            break;
    }
    return "off";
}

}  // namespace vantry
