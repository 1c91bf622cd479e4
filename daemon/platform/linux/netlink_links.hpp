#pragma once

// Network links of the daemon's own, made and removed over rtnetlink (a netlink socket, not a
// program): a link with one IPv4 address, up. Failures come back as the kernel's error text.

#include <netinet/in.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantry {
namespace NetlinkLinks {

struct Link {
    std::string name;
    int index = 0;
};

// The links whose name is `prefix` followed by a number (vantry0, vantry1, ...).
std::vector<Link> numbered(std::string_view prefix);

// The index of the link with that name; nothing when there is none.
std::optional<int> indexOf(const std::string& name);

// Makes a link named `name` with `address`/32 and brings it up: a dummy link, or, where the
// kernel offers no dummy links, one end of a veth pair (the other end, `name` + "p", is brought
// up too so that the link has a carrier). The error text on failure; a half-made link is removed.
std::optional<std::string> create(const std::string& name, in_addr address);

// Removes a link (a veth pair goes with both ends). The error text on failure.
std::optional<std::string> remove(int index);

}  // namespace NetlinkLinks
}  // namespace vantry
