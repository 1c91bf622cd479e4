#include "ctl/remote/replay_window.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "core/app/remote_command_policy.hpp"
#include "core/atomic_file.hpp"
#include "core/json_coding.hpp"
#include "ctl/remote/private_file.hpp"

namespace vantry::ctl {

ReplayWindow::ReplayWindow(std::filesystem::path file) : _file(std::move(file)) {
    std::string text;
    try {
        text = PrivateFile::read(_file);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory) return;
        throw std::runtime_error("the list of commands taken, " + _file.string() +
                                 ", cannot be read: " + error.code().message());
    }
    try {
        const json::Json document = json::parse(text);
        const json::Json* ids = json::field(document, "ids");
        if (ids == nullptr) throw json::DecodeError("missing key ids");
        json::requireObject(*ids);
        for (const auto& [id, createdAt] : ids->items()) _ids[id] = json::as<Moment>(createdAt);
    } catch (const json::DecodeError&) {
        throw std::runtime_error("the list of commands taken, " + _file.string() +
                                 ", is damaged; remove it only when no command of the last ten minutes "
                                 "may arrive again");
    }
}

bool ReplayWindow::seen(const std::string& id) const { return _ids.contains(id); }

void ReplayWindow::record(const std::string& id, Moment createdAt, Moment now) {
    std::map<std::string, Moment> kept;
    for (const auto& [known, date] : _ids) {
        if (!RemoteCommandPolicy::isStale(date, now)) kept.emplace(known, date);
    }
    kept[id] = createdAt;
    json::Json ids = json::Json::object();
    for (const auto& [known, date] : kept) ids[known] = json::fromMoment(date);
    json::Json document = json::Json::object();
    document["ids"] = std::move(ids);
    PrivateFile::write(_file, json::encode(document));
    _ids = std::move(kept);
}

}  // namespace vantry::ctl
