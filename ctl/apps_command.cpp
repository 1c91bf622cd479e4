#include "ctl/apps_command.hpp"

#include <unistd.h>

#include <algorithm>

#include "core/unicode_text.hpp"
#include "system/running_apps.hpp"

namespace vantry::ctl {

namespace {

struct AppGroup {
    // Points into the vector given to grouped(), so that vector must outlive the group and must
    // not be changed meanwhile.
    const RunningApp* app;  // the first process seen
    std::vector<pid_t> pids;
};

std::vector<AppGroup> grouped(const std::vector<RunningApp>& apps) {
    std::vector<AppGroup> groups;
    for (const RunningApp& app : apps) {
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const AppGroup& group) {
            // Both must match, and the names in the same order; two copies of a program run from
            // different paths stay separate entries.
            return group.app->names == app.names && group.app->executablePath == app.executablePath;
        });
        if (same != groups.end()) {
            same->pids.push_back(app.pid);
        } else {
            groups.push_back({&app, {app.pid}});
        }
    }
    // Lower-casing puts "firefox" between "Discord" and "GIMP", where plain byte order would put
    // it after both. Names equal but for case keep the order in which they were first seen.
    std::stable_sort(groups.begin(), groups.end(), [](const AppGroup& left, const AppGroup& right) {
        return lowercased(left.app->displayName) < lowercased(right.app->displayName);
    });
    return groups;
}

std::string joined(const std::vector<std::string>& pieces) {
    std::string text;
    for (const std::string& piece : pieces) text += (text.empty() ? "" : ", ") + piece;
    return text;
}

}  // namespace

std::string appsText(const std::vector<RunningApp>& apps) {
    if (apps.empty()) return "No applications of yours are running.\n";
    std::string text;
    for (const AppGroup& group : grouped(apps)) {
        std::vector<std::string> pids;
        for (pid_t pid : group.pids) pids.push_back(std::to_string(pid));
        text += group.app->displayName + "\n";
        text += "  answers to: " + joined(group.app->names) + "\n";
        text += "  executable: " + group.app->executablePath + "\n";
        text += "  processes:  " + joined(pids) + "\n";
    }
    return text;
}

json::Json appsJson(const std::vector<RunningApp>& apps) {
    json::Json list = json::Json::array();
    for (const AppGroup& group : grouped(apps)) {
        list.push_back({{"name", group.app->displayName},
                        {"names", group.app->names},
                        {"executable", group.app->executablePath},
                        {"pids", group.pids}});
    }
    return {{"apps", list}};
}

namespace subcommand {

int apps(Session& session) {
    const uid_t user = ::getuid();
    if (user == 0) {
        session.context.err
            << "vantryctl: root's processes are never blocked; run vantryctl apps as the user "
               "at the screen\n";
        return exitFailure;
    }
    std::vector<RunningApp> found = RunningApps(session.context.paths).list(user);
    // What may never be blocked is not offered.
    std::erase_if(found, [](const RunningApp& app) { return app.isProtected(); });
    if (session.json()) {
        session.context.out << json::encode(appsJson(found)) << '\n';
    } else {
        session.context.out << appsText(found);
    }
    return exitSuccess;
}

}  // namespace subcommand

}  // namespace vantry::ctl
