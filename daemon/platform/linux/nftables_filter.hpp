#pragma once

// The packet filter on Linux: one nftables table of ours, `inet vantry`, driven
// through libnftables' JSON interface. The library is loaded at run time, so the
// daemon runs (and reports the cut as unavailable) where it is missing, and only for
// the length of a call: the table lives in the kernel, timeouts and all, so between
// changes the daemon holds none of the library and its dependencies (well over a
// megabyte once they have run). Tick thread only.
//
// The table: sets cut4/cut6 of addresses with per-element timeouts and
// resolvers4/resolvers6 of encrypted-DNS resolvers, and one output chain whose rules
// reject TCP (reset) and UDP (port unreachable) to the cut addresses, and the same
// to ports 443 and 853 of the resolvers. The rules look at every packet, not only new
// connections, so an established connection dies at its next packet without any
// connection-tracking state being touched. While DNS is captured, two more chains:
// `capture` (NAT) redirects DNS to port 53 of this machine (IPv6 DNS to link-local
// servers to the forwarder's port on the sender's own address), `capture-tls`
// refuses DNS over TLS; both spare sockets marked `exemptMark`. While connections are
// inspected, `inspect` queues the opening packets of new outgoing flows (see
// `queueOpenings`).

#include <optional>
#include <string>

#include "daemon/platform/packet_filter.hpp"

namespace vantry {

class NftablesFilter final : public PacketFilter {
  public:
    static constexpr const char* tableName = "vantry";

    Outcome cut(const std::vector<IPAddress>& addresses, std::chrono::seconds timeout) override;
    Outcome release(const std::vector<IPAddress>& addresses) override;
    Outcome refuseEncryptedDNS(const std::vector<IPAddress>& resolvers) override;
    Outcome captureDNS(Capture capture, uint16_t linkLocalPort) override;
    Outcome removeAll() override;
    State state() override;

    // The connection inspector's verdicts, as bits of a queued packet's mark: the
    // table moves them into the flow's connection-tracking mark. Bits `exemptMark`
    // does not have.
    static constexpr uint32_t acceptedMark = 0x00040000;
    static constexpr uint32_t refusedMark = 0x00080000;
    // Sends the opening packets of new outgoing flows to `queue` (libnetfilter_queue),
    // passing them when nobody listens there; none stops it. Creates our table when needed.
    Outcome queueOpenings(std::optional<uint16_t> queue);

  private:
    // libnftables, loaded while one of the calls above runs.
    struct Library;
    // Runs one JSON batch; the output text, or the error.
    struct Run {
        bool ok = false;
        std::string output;
        std::string error;
    };
    static Run run(Library& library, const std::string& batch);
    // Runs the batch on our table, creating the table first when it is not known to
    // be there, and once again from scratch when the batch fails on a table someone
    // removed.
    Outcome onTable(Library& library, const std::string& batch);
    static State state(Library& library);

    bool _tableReady = false;
    // The capture's chains are (to be) loaded: a table built again carries them.
    Capture _capturing = Capture::off;
    uint16_t _linkLocalPort = 0;
    // The inspector's queue, put back whenever the table is built again; by
    // nftables' own queue expression until the kernel turns out to lack it.
    std::optional<uint16_t> _queue;
    bool _nativeQueue = true;
    bool _queueProbed = false;
    // The resolvers refused, put back whenever the table is built again.
    std::vector<IPAddress> _resolvers;
};

}  // namespace vantry
