/*
 * Moves between off, on and unavailable, calling the filter only when the wish or the address
 * families change or a retry is due. `_capture` holds what the filter last accepted, and
 * `_passesSinceFailure` spaces the attempts while the capture is unavailable.
 */
#include "daemon/enforcement/dns_capture.hpp"

namespace vantry {

DNSCapture::DNSCapture(PacketFilter& filter) : _filter(filter) {}

DNSCapture::News DNSCapture::keep(bool wanted, bool withIPv6) {
    News news;
    if (!wanted) {
        if (_status == Status::off) return news;
        // Reached from unavailable as well, though only a capture that was on is reported as
        // ended. When the filter fails here the status stays, so the next pass tries again.
        const PacketFilter::Outcome released = _filter.captureDNS(PacketFilter::Capture::off);
        if (!released.ok) {
            news.push_back("ERROR: DNS capture could not be taken away (" + released.error + ")");
            return news;
        }
        if (_status == Status::on) news.push_back("DNS capture ended");
        _status = Status::off;
        _capture = PacketFilter::Capture::off;
        return news;
    }
    const auto capture = withIPv6 ? PacketFilter::Capture::ipv4AndIPv6 : PacketFilter::Capture::ipv4;
    if (_status == Status::on && capture == _capture) return news;
    // The count moves only while unavailable: after a failure 29 passes return here and the 30th
    // tries again.
    if (_status == Status::unavailable && ++_passesSinceFailure < retryEveryPasses) return news;
    const bool wasOn = _status == Status::on;
    const PacketFilter::Outcome captured = _filter.captureDNS(capture);
    if (!captured.ok) {
        // One line for a run of failures.
        if (_status != Status::unavailable) {
            news.push_back("WARNING: DNS cannot be captured here (" + captured.error +
                           ") \u2014 lookups that do not ask the forwarder are not blocked");
        }
        _status = Status::unavailable;
        _passesSinceFailure = 0;
        return news;
    }
    if (!wasOn) news.push_back("DNS capture on \u2014 every lookup on this machine passes the forwarder");
    if (!withIPv6) news.push_back("DNS capture covers IPv4 only: the forwarder does not listen on ::1");
    _status = Status::on;
    _capture = capture;
    return news;
}

const char* DNSCapture::name(Status status) {
    switch (status) {
        case Status::on:
            return "on";
        case Status::unavailable:
            return "unavailable";
        case Status::off:
            break;
    }
    return "off";
}

}  // namespace vantry
