#include "daemon/platform/linux/nftables_queue_target.hpp"

#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nf_tables_compat.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/xt_NFQUEUE.h>
#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "core/unique_fd.hpp"

namespace vantry::NftablesQueueTarget {
namespace {

// A netlink message built attribute by attribute; nested attributes are closed in
// the order they were opened.
class Message {
  public:
    Message(uint16_t type, uint16_t flags, uint32_t sequence, uint8_t family, uint16_t resource) {
        nlmsghdr header{};
        header.nlmsg_type = type;
        header.nlmsg_flags = flags;
        header.nlmsg_seq = sequence;
        append(&header, sizeof header);
        nfgenmsg general{};
        general.nfgen_family = family;
        general.version = NFNETLINK_V0;
        general.res_id = htons(resource);
        append(&general, sizeof general);
    }
    void attribute(uint16_t type, const void* data, size_t length) {
        nlattr header{uint16_t(NLA_HDRLEN + length), type};
        append(&header, sizeof header);
        append(data, length);
    }
    void text(uint16_t type, const std::string& value) { attribute(type, value.c_str(), value.size() + 1); }
    void u32(uint16_t type, uint32_t value) {
        const uint32_t big = htonl(value);
        attribute(type, &big, sizeof big);
    }
    size_t open(uint16_t type) {
        const size_t at = _bytes.size();
        nlattr header{0, uint16_t(type | NLA_F_NESTED)};
        append(&header, sizeof header);
        return at;
    }
    void close(size_t at) {
        const uint16_t length = uint16_t(_bytes.size() - at);
        std::memcpy(_bytes.data() + at, &length, sizeof length);
    }
    std::vector<uint8_t> finish() {
        const uint32_t length = uint32_t(_bytes.size());
        std::memcpy(_bytes.data(), &length, sizeof length);
        return std::move(_bytes);
    }

  private:
    void append(const void* data, size_t length) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        _bytes.insert(_bytes.end(), bytes, bytes + length);
        _bytes.resize(NLMSG_ALIGN(_bytes.size()));
    }
    std::vector<uint8_t> _bytes;
};

class Expressions {
  public:
    explicit Expressions(Message& message) : _message(message), _list(message.open(NFTA_RULE_EXPRESSIONS)) {}
    ~Expressions() { _message.close(_list); }

    // Register 1 := the packet's layer 4 protocol.
    void layer4Protocol() {
        const auto element = begin("meta");
        _message.u32(NFTA_META_DREG, NFT_REG_1);
        _message.u32(NFTA_META_KEY, NFT_META_L4PROTO);
        end(element);
    }
    // Register 1 := the transport header's destination port.
    void destinationPort() {
        const auto element = begin("payload");
        _message.u32(NFTA_PAYLOAD_DREG, NFT_REG_1);
        _message.u32(NFTA_PAYLOAD_BASE, NFT_PAYLOAD_TRANSPORT_HEADER);
        _message.u32(NFTA_PAYLOAD_OFFSET, 2);
        _message.u32(NFTA_PAYLOAD_LEN, 2);
        end(element);
    }
    // Register 1 equals `value`, or the rule ends here.
    void equals(const void* value, size_t length) {
        const auto element = begin("cmp");
        _message.u32(NFTA_CMP_SREG, NFT_REG_1);
        _message.u32(NFTA_CMP_OP, NFT_CMP_EQ);
        const size_t data = _message.open(NFTA_CMP_DATA);
        _message.attribute(NFTA_DATA_VALUE, value, length);
        _message.close(data);
        end(element);
    }
    void toQueue(uint16_t queue) {
        const auto element = begin("target");
        _message.text(NFTA_TARGET_NAME, "NFQUEUE");
        _message.u32(NFTA_TARGET_REV, 3);
        xt_NFQ_info_v3 info{};
        info.queuenum = queue;
        info.queues_total = 1;
        info.flags = NFQ_FLAG_BYPASS;
        _message.attribute(NFTA_TARGET_INFO, &info, sizeof info);
        end(element);
    }

  private:
    struct Open {
        size_t element;
        size_t data;
    };
    Open begin(const char* name) {
        const size_t element = _message.open(NFTA_LIST_ELEM);
        _message.text(NFTA_EXPR_NAME, name);
        return {element, _message.open(NFTA_EXPR_DATA)};
    }
    void end(Open open) {
        _message.close(open.data);
        _message.close(open.element);
    }
    Message& _message;
    size_t _list;
};

}  // namespace

PacketFilter::Outcome appendQueueRules(const std::string& table, const std::string& chain, uint16_t queue) {
    UniqueFd socket(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_NETFILTER));
    if (!socket.valid())
        return {false, std::string("cannot open a netfilter socket: ") + std::strerror(errno)};
    const uint16_t ruleType = (NFNL_SUBSYS_NFTABLES << 8) | NFT_MSG_NEWRULE;
    std::vector<uint8_t> batch;
    const auto add = [&batch](std::vector<uint8_t> message) {
        batch.insert(batch.end(), message.begin(), message.end());
    };
    uint32_t sequence = 1;
    add(Message(NFNL_MSG_BATCH_BEGIN, NLM_F_REQUEST, sequence++, AF_UNSPEC, NFNL_SUBSYS_NFTABLES).finish());
    for (const bool udp : {false, true}) {
        Message rule(ruleType, NLM_F_REQUEST | NLM_F_CREATE | NLM_F_APPEND | NLM_F_ACK, sequence++,
                     NFPROTO_INET, 0);
        rule.text(NFTA_RULE_TABLE, table);
        rule.text(NFTA_RULE_CHAIN, chain);
        {
            Expressions expressions(rule);
            expressions.layer4Protocol();
            const uint8_t protocol = udp ? IPPROTO_UDP : IPPROTO_TCP;
            expressions.equals(&protocol, sizeof protocol);
            if (udp) {
                expressions.destinationPort();
                const uint16_t port = htons(443);
                expressions.equals(&port, sizeof port);
            }
            expressions.toQueue(queue);
        }
        add(rule.finish());
    }
    const uint32_t last = sequence;
    add(Message(NFNL_MSG_BATCH_END, NLM_F_REQUEST, sequence++, AF_UNSPEC, NFNL_SUBSYS_NFTABLES).finish());
    if (::send(socket.get(), batch.data(), batch.size(), 0) != ssize_t(batch.size())) {
        return {false, std::string("cannot send to netfilter: ") + std::strerror(errno)};
    }
    // One acknowledgement per rule; the first error is the answer.
    int acknowledged = 0;
    std::vector<uint8_t> buffer(8192);
    while (acknowledged < 2) {
        const ssize_t received = ::recv(socket.get(), buffer.data(), buffer.size(), 0);
        if (received <= 0) return {false, std::string("no answer from netfilter: ") + std::strerror(errno)};
        int remaining = int(received);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_type != NLMSG_ERROR || header->nlmsg_seq >= last) continue;
            const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            if (error->error != 0)
                return {false,
                        std::string("netfilter refused the queue rule: ") + std::strerror(-error->error)};
            ++acknowledged;
        }
    }
    return {};
}

}  // namespace vantry::NftablesQueueTarget
