#include "daemon/enforcement/dns_capture.hpp"

namespace vantry {

DNSCapture::DNSCapture(PacketFilter& filter) : _filter(filter) {}

DNSCapture::News DNSCapture::keep(bool wanted, bool withIPv6, uint16_t linkLocalPort) {
    News news;
    const bool wasOn = _status == Status::on || _status == Status::partial;
    if (!wanted) {
        if (_status == Status::off) return news;
        const PacketFilter::Outcome released = _filter.captureDNS(PacketFilter::Capture::off, 0);
        if (!released.ok) {
            news.push_back("ERROR: DNS capture could not be taken away (" + released.error + ")");
            return news;
        }
        if (wasOn) news.push_back("DNS capture ended");
        _status = Status::off;
        _capture = PacketFilter::Capture::off;
        _linkLocalPort = 0;
        return news;
    }
    const auto capture = withIPv6 ? PacketFilter::Capture::ipv4AndIPv6 : PacketFilter::Capture::ipv4;
    const uint16_t port = withIPv6 ? linkLocalPort : 0;
    if (wasOn && capture == _capture && port == _linkLocalPort) return news;
    if (_status == Status::unavailable && ++_passesSinceFailure < retryEveryPasses) return news;
    const PacketFilter::Outcome captured = _filter.captureDNS(capture, port);
    if (!captured.ok) {
        // One line for a run of failures.
        if (_status != Status::unavailable) {
            news.push_back("WARNING: DNS cannot be captured here (" + captured.error +
                           ") \u2014 lookups that do not ask the forwarder are not blocked");
        }
        _status = Status::unavailable;
        _failure = vantry::Status::failure(captured.error);
        _passesSinceFailure = 0;
        return news;
    }
    if (!wasOn) news.push_back("DNS capture on \u2014 every lookup on this machine passes the forwarder");
    if (!withIPv6) news.push_back("DNS capture covers IPv4 only: the forwarder does not listen on ::1");
    const Status inForce = withIPv6 && port == 0 ? Status::partial : Status::on;
    if (inForce == Status::partial && _status != Status::partial) news.push_back(linkLocalLeftOut);
    _status = inForce;
    _failure = vantry::Status::success();
    _capture = capture;
    _linkLocalPort = port;
    return news;
}

const char* DNSCapture::name(Status status) {
    switch (status) {
        case Status::on:
            return "on";
        case Status::partial:
            return "partial";
        case Status::unavailable:
            return "unavailable";
        case Status::off:
            break;
    }
    return "off";
}

}  // namespace vantry
