#include "ctl/remote/remote_topics.hpp"

#include <algorithm>

namespace vantry::ctl::RemoteTopics {

namespace {

std::string prefix(std::string_view group) { return "vantry/" + std::string(group) + "/"; }

std::string deviceTopic(std::string_view group, std::string_view device, std::string_view leaf) {
    return prefix(group) + "devices/" + std::string(device) + "/" + std::string(leaf);
}

}  // namespace

bool isValidName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

std::string groupCommands(std::string_view group) { return prefix(group) + "commands"; }
std::string deviceCommands(std::string_view group, std::string_view device) {
    return deviceTopic(group, device, "commands");
}
std::string state(std::string_view group, std::string_view device) {
    return deviceTopic(group, device, "state");
}
std::string results(std::string_view group, std::string_view device) {
    return deviceTopic(group, device, "results");
}
std::string everyState(std::string_view group) { return deviceTopic(group, "+", "state"); }
std::string everyResults(std::string_view group) { return deviceTopic(group, "+", "results"); }

std::optional<std::string> deviceOf(std::string_view topic, std::string_view group) {
    const std::string start = prefix(group) + "devices/";
    if (!topic.starts_with(start)) return std::nullopt;
    topic.remove_prefix(start.size());
    const size_t slash = topic.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view device = topic.substr(0, slash);
    const std::string_view leaf = topic.substr(slash + 1);
    if (!isValidName(device) || (leaf != "state" && leaf != "results")) return std::nullopt;
    return std::string(device);
}

}  // namespace vantry::ctl::RemoteTopics
