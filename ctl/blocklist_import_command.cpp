#include "ctl/blocklist_import_command.hpp"

#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "core/uuid.hpp"
#include "ctl/command_channel.hpp"
#include "ctl/command_window.hpp"
#include "ctl/text_format.hpp"

namespace vantry::ctl {

namespace {

std::string counted(size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string readList(Session& session, const std::string& source) {
    if (source == "-") {
        // Stream buffer iterators keep white space and line breaks, which formatted reading would
        // skip and the line numbers depend on.
        return std::string(std::istreambuf_iterator<char>(session.context.in),
                           std::istreambuf_iterator<char>());
    }
    try {
        return readFile(source);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot read " + source + ": " + error.code().message());
    }
}

// Why the import ended without every answer, and what may have taken effect.
std::string stallText(const CommandWindow::Stall& stall, std::chrono::milliseconds timeout, size_t sent,
                      size_t names) {
    std::string text = "vantryd stopped answering: it neither took nor answered a command for " +
                       secondsText(timeout) + " (" + std::to_string(sent) + " of " + std::to_string(names) +
                       " names added before)";
    if (stall.withdrawn > 0)
        text += "; " + counted(stall.withdrawn, "command was", "commands were") + " withdrawn";
    if (stall.taken > 0)
        text += "; " + counted(stall.taken, "command", "commands") + " may still take effect";
    return text + ". Is the daemon running?";
}

}  // namespace

// One name and two duplicates from hosts.txt read "Read 1 name from hosts.txt (2 duplicates left
// out).", with a second sentence only when entries were refused.
std::string importSummary(const BlocklistImport& list, const std::string& source) {
    std::string text = "Read " + counted(list.names.size(), "name", "names") + " from " +
                       (source == "-" ? std::string("standard input") : source);
    if (list.duplicates > 0)
        text += " (" + counted(list.duplicates, "duplicate", "duplicates") + " left out)";
    text += ".\n";
    if (list.refused > 0) {
        text += "Refused " +
                counted(list.refused, "entry that is not a host name", "entries that are not host names") +
                ", e.g. ";
        for (size_t index = 0; index < list.refusedExamples.size(); ++index) {
            if (index > 0) text += ", ";
            text += list.refusedExamples[index];
        }
        text += ".\n";
    }
    return text;
}

void AddedCounts::count(const std::string& info) {
    unsigned long addedSites = 0;
    unsigned long addedApps = 0;
    // "Added 1 site and 2 apps." (and the "site(s)" of older daemons).
    if (std::sscanf(info.c_str(), "Added %lu %*s and %lu", &addedSites, &addedApps) == 2) {
        sites += addedSites;
        apps += addedApps;
    }
}

namespace subcommand {

int addFromList(Session& session, const std::string& source, std::vector<BlockedApp> apps) {
    Context& context = session.context;
    std::string text = readList(session, source);
    // Sites named on the command line come after the list, so its line numbers hold.
    for (const std::string& site : session.arguments.positional()) {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += site;
    }
    const BlocklistImport list = BlocklistImport::parse(text);
    if (!session.json()) context.out << importSummary(list, source);
    if (list.names.empty() && apps.empty()) throw std::runtime_error("the list holds no host name to add");

    CommandEnvelope shape;
    shape.id = Uuid::random().string();  // as long as the id each command goes out with
    shape.action = CommandAction::addBlocked;
    shape.appBlocklist = std::move(apps);
    std::vector<std::vector<std::string>> chunks =
        blocklistChunks(list.names, shape, CommandChannel::largestCommandFile);
    if (chunks.empty()) chunks.emplace_back();  // applications only

    const bool progress = context.errIsTerminal && !session.json();
    AddedCounts added;
    size_t sent = 0;
    std::optional<CommandResponse> refusal;
    // Adding is a union, so the chunks may be handled in any order.
    const CommandChannel channel(context.paths, session.timeout());
    const auto make = [&](size_t index) {
        CommandEnvelope envelope = shape;
        envelope.blocklist = chunks[index];
        // Only the first command carries the applications.
        if (index > 0) envelope.appBlocklist = std::vector<BlockedApp>{};
        return envelope;
    };
    const auto answered = [&](size_t index, const CommandResponse& response) {
        if (!response.ok) {
            if (!refusal) refusal = response;
            return false;
        }
        added.count(response.info.value_or(""));
        sent += chunks[index].size();
        if (progress)
            context.err << "\rsent " << sent << " of " << list.names.size() << " names" << std::flush;
        return true;
    };
    const std::optional<CommandWindow::Stall> stall =
        CommandWindow(channel).send(chunks.size(), make, answered);
    if (progress) context.err << '\n';
    if (stall) throw NoAnswer(stallText(*stall, channel.timeout(), sent, list.names.size()));

    if (session.json()) {
        json::Json result = json::Json::object();
        result["ok"] = !refusal;
        if (refusal) result["error"] = refusal->error.value_or("");
        result["names"] = list.names.size();
        result["sent"] = sent;
        result["duplicates"] = list.duplicates;
        result["refused"] = list.refused;
        result["refusedExamples"] = list.refusedExamples;
        result["sitesAdded"] = added.sites;
        result["appsAdded"] = added.apps;
        context.out << json::encode(result) << '\n';
    } else if (refusal) {
        context.err << "vantryctl: " << refusal->error.value_or("the daemon refused the command") << " ("
                    << sent << " of " << list.names.size() << " names added before)\n";
    } else if (added.sites == 0 && added.apps == 0) {
        context.out << "Nothing new to block.\n";
    } else {
        context.out << "Added " << counted(added.sites, "site", "sites") << " and "
                    << counted(added.apps, "app", "apps") << ".\n";
    }
    return refusal ? exitFailure : exitSuccess;
}

}  // namespace subcommand

}  // namespace vantry::ctl
