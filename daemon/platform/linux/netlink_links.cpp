/*
 * Creates, configures and removes network links by building rtnetlink messages byte by byte and
 * waiting for the kernel's answer to each. Request holds one message: the fixed part goes in
 * first, then the attributes, then send. create chains several such requests (make the link, look
 * up its index, add the address, bring it up) and undoes the link when a later step fails. No
 * socket or other state is kept between calls.
 */
#include "daemon/platform/linux/netlink_links.hpp"

#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/veth.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/unique_fd.hpp"

namespace vantry {
namespace NetlinkLinks {

namespace {

// A netlink request under construction: the header, the family's fixed part, then attributes,
// each aligned as netlink wants; nested attributes are opened and closed around their content.
class Request {
  public:
    // NLM_F_ACK makes the kernel answer a success too; without it send would wait for a message
    // that never comes.
    Request(uint16_t type, uint16_t flags) {
        _bytes.resize(NLMSG_HDRLEN);
        header()->nlmsg_type = type;
        header()->nlmsg_flags = static_cast<uint16_t>(NLM_F_REQUEST | NLM_F_ACK | flags);
    }

    template <typename Fixed>
    void fixed(const Fixed& part) {
        append(&part, sizeof part);
    }

    void attribute(uint16_t type, const void* data, size_t size) {
        rtattr head{};
        head.rta_type = type;
        // The length counts the 4-byte head and the data but not the padding: "veth" with its
        // terminator is 5 bytes, so the length is 9 while the attribute takes up 12.
        head.rta_len = static_cast<uint16_t>(RTA_LENGTH(size));
        append(&head, sizeof head);
        append(data, size);
    }
    void attribute(uint16_t type, std::string_view text) {
        // The kernel's name attributes are C strings, and a string_view need not be terminated,
        // hence the copy and the extra byte.
        std::string terminated(text);
        attribute(type, terminated.c_str(), terminated.size() + 1);
    }

    // Writes an empty attribute and returns its offset. An offset, not a pointer, because
    // appending content may move the buffer.
    size_t open(uint16_t type) {
        const size_t start = _bytes.size();
        attribute(type, nullptr, 0);
        return start;
    }
    void close(size_t start) {
        auto* head = reinterpret_cast<rtattr*>(_bytes.data() + start);
        // Covers what was appended since open, so it must be called once the nested content is
        // complete and before anything that belongs outside it.
        head->rta_len = static_cast<uint16_t>(_bytes.size() - start);
    }

    // Sends the request and waits for the kernel's acknowledgement; the error text on failure.
    std::optional<std::string> send() {
        // The total is known only now, after the last attribute.
        header()->nlmsg_len = static_cast<uint32_t>(_bytes.size());
        // A fresh socket for each request means the answer read below belongs to this request, so
        // no sequence numbers need matching.
        UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        if (!socket.valid()) return std::strerror(errno);
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(socket.get(), _bytes.data(), _bytes.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel) < 0) {
            return std::strerror(errno);
        }
        alignas(nlmsghdr) char answer[8192];
        while (true) {
            const ssize_t received = ::recv(socket.get(), answer, sizeof answer, 0);
            if (received < 0) {
                if (errno == EINTR) continue;
                return std::strerror(errno);
            }
            auto length = static_cast<unsigned>(received);
            for (auto* message = reinterpret_cast<nlmsghdr*>(answer); NLMSG_OK(message, length);
                 message = NLMSG_NEXT(message, length)) {
                // An acknowledgement arrives as NLMSG_ERROR with error 0; a real failure carries a
                // negative errno, which is negated for strerror.
                if (message->nlmsg_type != NLMSG_ERROR) continue;
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                if (error->error == 0) return std::nullopt;
                return std::strerror(-error->error);
            }
        }
    }

  private:
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(_bytes.data()); }
    void append(const void* data, size_t size) {
        const size_t start = _bytes.size();
        // Grows to a multiple of 4 and zero-fills the padding, so the next part starts aligned.
        _bytes.resize(start + NLMSG_ALIGN(size));
        if (size > 0) std::memcpy(_bytes.data() + start, data, size);
    }

    std::vector<char> _bytes;
};

std::optional<std::string> makeLink(const std::string& name, std::string_view kind) {
    // NLM_F_EXCL makes a name already in use an error instead of changing the existing link.
    Request request(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL);
    request.fixed(ifinfomsg{});
    request.attribute(IFLA_IFNAME, name);
    const size_t info = request.open(IFLA_LINKINFO);
    request.attribute(IFLA_INFO_KIND, kind);
    if (kind == "veth") {
        const size_t data = request.open(IFLA_INFO_DATA);
        // A veth peer is described like a link of its own: a fixed part first, then its
        // attributes, nested two levels inside the link information.
        const size_t peer = request.open(VETH_INFO_PEER);
        request.fixed(ifinfomsg{});
        // Interface names hold at most 15 characters, so a name used for a pair can have 14.
        request.attribute(IFLA_IFNAME, name + "p");
        request.close(peer);
        request.close(data);
    }
    request.close(info);
    return request.send();
}

std::optional<std::string> bringUp(int index) {
    Request request(RTM_NEWLINK, 0);
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    link.ifi_index = index;
    link.ifi_flags = IFF_UP;
    // ifi_change is the mask of flags to alter: the link's other flags stay as they are.
    link.ifi_change = IFF_UP;
    request.fixed(link);
    return request.send();
}

std::optional<std::string> addAddress(int index, in_addr address) {
    // An address already on the link is updated rather than refused.
    Request request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE);
    ifaddrmsg entry{};
    entry.ifa_family = AF_INET;
    entry.ifa_prefixlen = 32;
    // Universe scope: a resolver only sends unicast lookups over a link with a routable address.
    entry.ifa_scope = RT_SCOPE_UNIVERSE;
    entry.ifa_index = static_cast<unsigned>(index);
    request.fixed(entry);
    // Local and peer address are the same, as on a link that is not point-to-point.
    request.attribute(IFA_LOCAL, &address, sizeof address);
    request.attribute(IFA_ADDRESS, &address, sizeof address);
    return request.send();
}

}  // namespace

std::vector<Link> numbered(std::string_view prefix) {
    std::vector<Link> links;
    struct if_nameindex* all = ::if_nameindex();
    if (all == nullptr) return links;
    // The array ends with an entry whose index is 0.
    for (const struct if_nameindex* entry = all; entry->if_index != 0; ++entry) {
        const std::string_view name(entry->if_name);
        // The bare prefix has no number and is passed over. The digit check below also leaves out
        // the far end of a veth pair: of vantry0 and vantry0p, only vantry0 is listed.
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        const std::string_view number = name.substr(prefix.size());
        if (number.find_first_not_of("0123456789") != std::string_view::npos) continue;
        links.push_back({std::string(name), static_cast<int>(entry->if_index)});
    }
    ::if_freenameindex(all);
    return links;
}

std::optional<int> indexOf(const std::string& name) {
    const unsigned index = ::if_nametoindex(name.c_str());
    if (index == 0) return std::nullopt;
    return static_cast<int>(index);
}

std::optional<std::string> create(const std::string& name, in_addr address) {
    std::optional<std::string> failure = makeLink(name, "dummy");
    bool paired = false;
    if (failure) {
        // No dummy links in this kernel (or in this namespace): a veth pair does the same.
        if (!makeLink(name, "veth")) {
            failure.reset();
            paired = true;
        }
    }
    if (failure) return failure;
    const std::optional<int> index = indexOf(name);
    if (!index) return "the link vanished as it was made";
    failure = addAddress(*index, address);
    // The far end comes up first, so the link has a carrier as soon as it is up itself.
    if (!failure && paired) {
        if (const std::optional<int> peer = indexOf(name + "p")) failure = bringUp(*peer);
    }
    if (!failure) failure = bringUp(*index);
    // The outcome of the removal is dropped: the caller gets the error that caused it. Removing
    // one end of a veth pair removes the other.
    if (failure) remove(*index);
    return failure;
}

std::optional<std::string> remove(int index) {
    Request request(RTM_DELLINK, 0);
    ifinfomsg link{};
    link.ifi_family = AF_UNSPEC;
    link.ifi_index = index;
    request.fixed(link);
    return request.send();
}

}  // namespace NetlinkLinks
}  // namespace vantry
