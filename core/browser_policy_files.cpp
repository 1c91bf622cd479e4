/*
 * Merges the encrypted-DNS lock into the text of a Firefox policies file and takes it out again.
 * layoutOf checks the text and finds where its members lie; the callers then edit just those
 * stretches, so an administrator's formatting survives. firefoxOriginal has to be taken before
 * lockingFirefox's text is written, because unlockingFirefox relies on that record to tell the
 * administrator's parts from ours. Memory and FirefoxOriginal carry the record through JSON.
 */
#include "core/browser_policy_files.hpp"

#include "core/json_members.hpp"

namespace vantry::BrowserPolicyFiles {
namespace {

using JsonMembers::Member;
using JsonMembers::Object;

constexpr std::string_view policiesName = "policies";

// The file Firefox gets from us when it has none.
const std::string ownFile = "{\n  \"policies\": {\n    \"" + std::string(firefoxPolicyName) +
                            "\": " + std::string(firefoxPolicyValue) + "\n  }\n}\n";

// Pastes both parts in as they are: `name` must need no escaping and `value` must already be JSON
// text.
std::string member(std::string_view name, std::string_view value) {
    return "\"" + std::string(name) + "\": " + std::string(value);
}

// A policies file read into where its parts lie.
struct Layout {
    Object root;
    std::optional<Object> policies;
    // Null when there is no such member. When set, it belongs to the member array of `policies`,
    // which indexOf depends on.
    const Member* policy = nullptr;  // into `policies`
    bool locked = false;
};

// The layout, or nothing with `problem` saying why the text is no policies file.
std::optional<Layout> layoutOf(std::string_view text, std::string& problem) {
    // The text is read twice: the parsed document vouches for its validity and gives the values,
    // while JsonMembers gives the byte positions for editing. Parsing comes first so that the
    // position scan meets only text already known to be a JSON object.
    json::Json document;
    try {
        document = json::parse(text);
    } catch (const json::DecodeError&) {
        problem = "not valid JSON";
        return std::nullopt;
    }
    if (!document.is_object()) {
        problem = "not a JSON object";
        return std::nullopt;
    }
    const auto policies = document.find(policiesName);
    if (policies != document.end() && !policies->is_object()) {
        problem = "its \"policies\" is not an object";
        return std::nullopt;
    }
    Layout layout{JsonMembers::objectAt(text, JsonMembers::rootStart(text)), std::nullopt, nullptr, false};
    if (const Member* found = layout.root.find(policiesName)) {
        layout.policies = JsonMembers::objectAt(text, found->valueStart);
        layout.policy = layout.policies->find(firefoxPolicyName);
        const auto value = policies->find(firefoxPolicyName);
        // Both members must be there with these values. {"Enabled": false} alone does not count as
        // locked, while further members beside the two make no difference.
        layout.locked = value != policies->end() && value->is_object() && value->contains("Enabled") &&
                        (*value)["Enabled"] == false && value->contains("Locked") &&
                        (*value)["Locked"] == true;
    }
    return layout;
}

// A subtraction of pointers, so `member` must be non-null and come from this same object's
// members.
size_t indexOf(const Object& object, const Member* member) { return size_t(member - object.members.data()); }

}  // namespace

bool firefoxLocked(std::string_view text) {
    std::string problem;
    const std::optional<Layout> layout = layoutOf(text, problem);
    return layout && layout->locked;
}

std::optional<FirefoxOriginal> firefoxOriginal(std::optional<std::string_view> current) {
    // No file is a valid starting point and gives a record with everything false; an empty result
    // is kept for a file that cannot be read as policies.
    if (!current) return FirefoxOriginal{};
    std::string problem;
    const std::optional<Layout> layout = layoutOf(*current, problem);
    if (!layout) return std::nullopt;
    FirefoxOriginal original{.fileExisted = true, .policiesExisted = layout->policies.has_value()};
    if (layout->policy) {
        // The value is kept as raw text, not as parsed JSON, so that unlocking can put it back
        // byte for byte.
        original.policy = std::string(current->substr(layout->policy->valueStart,
                                                      layout->policy->valueEnd - layout->policy->valueStart));
    }
    return original;
}

FirefoxChange lockingFirefox(std::optional<std::string_view> current) {
    if (!current) return {FirefoxChange::Outcome::rewrite, ownFile, {}};
    FirefoxChange change;
    const std::optional<Layout> layout = layoutOf(*current, change.problem);
    if (!layout) {
        change.outcome = FirefoxChange::Outcome::invalid;
        return change;
    }
    // Already locked, whether by us or by an administrator: the outcome stays `unchanged` and
    // `text` stays empty.
    if (layout->locked) return change;
    change.outcome = FirefoxChange::Outcome::rewrite;
    if (layout->policy) {
        change.text = JsonMembers::replacingValue(*current, *layout->policy, firefoxPolicyValue);
    } else if (layout->policies) {
        change.text = JsonMembers::addingFirst(*current, *layout->policies,
                                               member(firefoxPolicyName, firefoxPolicyValue));
    } else {
        // With no "policies" object to extend, a whole one is built around the member and placed
        // in the root, so "{}" gains a "policies" object holding the lock.
        const std::string policies = "{" + member(firefoxPolicyName, firefoxPolicyValue) + "}";
        change.text = JsonMembers::addingFirst(*current, layout->root, member(policiesName, policies));
    }
    return change;
}

// Works from the lock outwards: first the policy value, then the "policies" object, then the file,
// stopping at the first layer that has other content or was there before.
FirefoxChange unlockingFirefox(std::optional<std::string_view> current,
                               const std::optional<FirefoxOriginal>& original) {
    FirefoxChange change;
    if (!current) return change;
    const std::optional<Layout> layout = layoutOf(*current, change.problem);
    if (!layout) {
        change.outcome = FirefoxChange::Outcome::invalid;
        return change;
    }
    if (!layout->locked) return change;
    if (original && original->policy) {
        change.text = JsonMembers::replacingValue(*current, *layout->policy, *original->policy);
        // If the administrator's own value was already this very text, putting it back alters
        // nothing and the file need not be written.
        if (change.text != *current) change.outcome = FirefoxChange::Outcome::rewrite;
        return change;
    }
    change.outcome = FirefoxChange::Outcome::rewrite;
    // After this edit the positions in `layout` no longer fit `change.text`, which is why the root
    // is scanned afresh before "policies" is removed.
    change.text =
        JsonMembers::removing(*current, *layout->policies, indexOf(*layout->policies, layout->policy));
    const bool policiesWereThere = original && original->policiesExisted;
    // The count dates from before the removal, so 1 means that our member was the only one. A
    // "policies" object that existed earlier stays, even if it is now empty.
    if (layout->policies->members.size() > 1 || policiesWereThere) return change;
    // The "policies" object was ours, and so is the file when it holds nothing else.
    const Object root = JsonMembers::objectAt(change.text, JsonMembers::rootStart(change.text));
    const Member* policies = root.find(policiesName);
    change.text = JsonMembers::removing(change.text, root, indexOf(root, policies));
    // This count also includes the member just removed. Our own file has one root member and is
    // deleted; a file that was once "{}" also has one, but `fileExisted` keeps it as an empty
    // object.
    if (root.members.size() == 1 && !(original && original->fileExisted)) {
        change.outcome = FirefoxChange::Outcome::remove;
        change.text.clear();
    }
    return change;
}

FirefoxOriginal FirefoxOriginal::decode(const json::Json& value) {
    json::requireObject(value);
    FirefoxOriginal original;
    original.fileExisted = json::required<bool>(value, "fileExisted");
    original.policiesExisted = json::required<bool>(value, "policiesExisted");
    // The policy is a JSON string holding JSON text, not a nested object, which preserves its
    // spacing.
    original.policy = json::optional<std::string>(value, "policy");
    return original;
}

json::Json FirefoxOriginal::encode() const {
    json::Json value = {{"fileExisted", fileExisted}, {"policiesExisted", policiesExisted}};
    if (policy) value["policy"] = *policy;
    return value;
}

// Both members may be missing: "{}" decodes to a Memory for which empty() is true.
Memory Memory::decode(const json::Json& value) {
    json::requireObject(value);
    Memory memory;
    if (const json::Json* list = json::field(value, "createdDirectories"))
        memory.createdDirectories = json::asList<std::string>(*list);
    if (const json::Json* firefox = json::field(value, "firefox"))
        memory.firefox = FirefoxOriginal::decode(*firefox);
    return memory;
}

json::Json Memory::encode() const {
    json::Json value = {{"createdDirectories", createdDirectories}};
    if (firefox) value["firefox"] = firefox->encode();
    return value;
}

}  // namespace vantry::BrowserPolicyFiles
