#include "core/platform_catalog.hpp"

#include <algorithm>
#include <array>

#include "core/unicode_text.hpp"

namespace vantry::PlatformCatalog {

namespace {

using namespace std::string_view_literals;

// The catalogue's data, kept here and nowhere else. Each list is in its fixed order.

// Video and image content networks, short links, privacy-enhanced embeds, the
// children's edition, the API host the apps use, and two image-proxy hosts.
constexpr std::array youtube{"googlevideo.com"sv,      "ytimg.com"sv,       "youtu.be"sv,
                             "youtube-nocookie.com"sv, "youtubekids.com"sv, "youtubei.googleapis.com"sv,
                             "yt3.ggpht.com"sv,        "yt4.ggpht.com"sv};
// Content network and two short-link domains.
constexpr std::array instagram{"cdninstagram.com"sv, "instagr.am"sv, "ig.me"sv};
constexpr std::array threadsNet{"threads.com"sv};
constexpr std::array threadsCom{"threads.net"sv};
// Global, US and EU content networks; two API domains; web static content; the
// former domain of musical.ly; two domains of ByteDance's infrastructure.
constexpr std::array tiktok{"tiktokcdn.com"sv, "tiktokcdn-us.com"sv, "tiktokcdn-eu.com"sv,
                            "tiktokv.com"sv,   "tiktokv.us"sv,       "ttwstatic.com"sv,
                            "musical.ly"sv,    "byteoversea.com"sv,  "ibytedtos.com"sv};
// Two short domains, video short links, content network, the ".net" platform
// domain (SDKs, plugins), the attachment sandbox and Messenger.
constexpr std::array facebook{"fb.com"sv,       "fb.me"sv,     "fb.watch"sv,     "fbcdn.net"sv,
                              "facebook.net"sv, "fbsbx.com"sv, "messenger.com"sv};
// X and Twitter are one service: each brings the other, the shared image
// network and the shared short-link domain.
constexpr std::array x{"twitter.com"sv, "twimg.com"sv, "t.co"sv};
constexpr std::array twitter{"x.com"sv, "twimg.com"sv, "t.co"sv};
// Short links, media and static content.
constexpr std::array reddit{"redd.it"sv, "redditmedia.com"sv, "redditstatic.com"sv};
// Video and content networks, and service domains (API services, extensions).
constexpr std::array twitch{"ttvnw.net"sv, "jtvnw.net"sv, "twitchcdn.net"sv, "twitchsvc.net"sv,
                            "ext-twitch.tv"sv};
// Video, image and other content-network domains.
constexpr std::array netflix{"nflxvideo.net"sv, "nflximg.net"sv, "nflxext.com"sv, "nflxso.net"sv};
constexpr std::array linkedin{"licdn.com"sv, "lnkd.in"sv};
constexpr std::array pinterest{"pinimg.com"sv, "pin.it"sv};
// Content network and the developer kit.
constexpr std::array snapchat{"sc-cdn.net"sv, "snapkit.com"sv};
// Both application domains, invite short links and the media (voice) domain.
constexpr std::array discord{"discordapp.com"sv, "discordapp.net"sv, "discord.gg"sv, "discord.media"sv};

constexpr std::array<Entry, 15> catalogue{{
    {"youtube.com", youtube},
    {"instagram.com", instagram},
    {"threads.net", threadsNet},
    {"threads.com", threadsCom},
    {"tiktok.com", tiktok},
    {"facebook.com", facebook},
    {"x.com", x},
    {"twitter.com", twitter},
    {"reddit.com", reddit},
    {"twitch.tv", twitch},
    {"netflix.com", netflix},
    {"linkedin.com", linkedin},
    {"pinterest.com", pinterest},
    {"snapchat.com", snapchat},
    {"discord.com", discord},
}};

bool covers(std::string_view key, std::string_view domain) {
    if (domain == key) return true;
    return domain.size() > key.size() && domain.ends_with(key) &&
           domain[domain.size() - key.size() - 1] == '.';
}

}  // namespace

std::span<const Entry> entries() { return catalogue; }

namespace {

bool needsLowercasing(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
    });
}

// The entry covering an already lower-cased domain, or nullptr.
const Entry* entryCovering(std::string_view lowerDomain) {
    for (const Entry& entry : catalogue) {
        if (covers(entry.key, lowerDomain)) return &entry;
    }
    return nullptr;
}

const Entry* entryFor(std::string_view domain) {
    if (!needsLowercasing(domain)) return entryCovering(domain);
    return entryCovering(lowercased(domain));
}

}  // namespace

std::vector<std::string> companions(std::string_view domain) {
    const Entry* entry = entryFor(domain);
    if (entry == nullptr) return {};
    return {entry->companions.begin(), entry->companions.end()};
}

void addCompanions(NameList::Builder& names) {
    for (size_t index = 0, listed = names.size(); index < listed; ++index) {
        // The entry is found before anything is added, which may move the names.
        if (const Entry* entry = entryFor(names[index])) {
            for (const std::string_view companion : entry->companions) names.push_back(companion);
        }
    }
}

}  // namespace vantry::PlatformCatalog
