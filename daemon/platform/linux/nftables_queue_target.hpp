#pragma once

// Queue rules for kernels whose nftables lack its own `queue` expression but carry
// the xtables NFQUEUE target (nft_compat), as some cloud and micro-VM kernels do:
// libnftables cannot write such a rule, so it goes to the kernel as a netlink
// message of our own. Appends to the end of a chain of our table: TCP, and UDP to
// port 443, to `queue` with bypass. Outcomes carry the kernel's error text.

#include <cstdint>
#include <string>

#include "daemon/platform/packet_filter.hpp"

namespace vantry::NftablesQueueTarget {

PacketFilter::Outcome appendQueueRules(const std::string& table, const std::string& chain, uint16_t queue);

}  // namespace vantry::NftablesQueueTarget
