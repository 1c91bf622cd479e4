#pragma once

// The daemon's subsystems over a temporary root with fake platform services, for
// driving the command channel: envelopes handed to the handlers, or files dropped
// in the inbox.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/password_hasher.hpp"
#include "support/daemon_harness.hpp"
#include "support/log_recorder.hpp"

namespace vantry::testing {

struct CommandFixture : ::testing::Test, DaemonHarness {
    // A user id with no account on the machine, playing the console user.
    static constexpr uid_t consoleUID = 4242;
    static constexpr uid_t otherUID = 4343;
    static constexpr const char* password = "correct horse";

    LogRecorder logs;
    // What the commands handled so far made due.
    DueWork due;

    void SetUp() override {
        daemon.prepare();
        logs.clear();
    }

    CommandResponse handle(const CommandEnvelope& envelope) { return parts.handlers.handle(envelope, due); }
    // Takes and answers the waiting command files, as a tick does around its enforcement pass.
    void serveInbox() {
        parts.channel.take([this](std::span<const CommandEnvelope> envelopes) {
            return parts.handlers.handleAll(envelopes, due);
        });
        parts.channel.deliverAnswers();
    }
    void ensureSetupToken() { parts.authority.ensureSetupToken(config().isConfigured()); }

    const StoredConfig& config() const { return parts.store.config(); }
    // Stores a changed copy of the configuration.
    void editConfig(const std::function<void(StoredConfig&)>& edit) {
        StoredConfig changed = config();
        edit(changed);
        configure(std::move(changed));
    }
    const OverrideSheet& overrides() const { return parts.store.overrides(); }
    std::optional<Moment> pausedUntil() const { return parts.store.pausedUntil(); }
    void setPause(std::optional<Moment> until) {
        ASSERT_TRUE((until ? parts.store.pauseUntil(*until) : parts.store.clearPause()).ok());
    }
    const std::optional<std::string>& setupToken() const { return parts.authority.setupToken(); }
    size_t failedAttempts() const { return parts.authority.failedAttemptCount(); }

    static CommandEnvelope envelope(CommandAction action, std::string id = "cmd") {
        CommandEnvelope result;
        result.id = std::move(id);
        result.action = action;
        return result;
    }

    static CommandEnvelope withPassword(CommandAction action, std::optional<std::string> given = password) {
        CommandEnvelope result = envelope(action);
        result.password = std::move(given);
        return result;
    }

    // A configured daemon. The record uses few iterations so that the many
    // password checks of these tests stay quick; the handlers verify against
    // whatever count a record carries.
    void configure() {
        StoredConfig config = StoredConfig::empty();
        config.password = PasswordHasher::makeRecord(password, 1000);
        DaemonHarness::configure(std::move(config));
    }
    using DaemonHarness::configure;

    static void expectFailure(const CommandResponse& response, std::string_view error,
                              std::string_view id = "cmd") {
        EXPECT_EQ(response.id, id);
        EXPECT_FALSE(response.ok);
        EXPECT_EQ(response.error, std::optional<std::string>(error));
        EXPECT_FALSE(response.info.has_value());
    }

    static void expectSuccess(const CommandResponse& response, std::optional<std::string> info = std::nullopt,
                              std::string_view id = "cmd") {
        EXPECT_EQ(response.id, id);
        EXPECT_TRUE(response.ok);
        EXPECT_FALSE(response.error.has_value());
        EXPECT_EQ(response.info, info);
    }

    // The logged messages without the enforcement pass's own lines about the hosts
    // block, which the handlers trigger but do not word.
    std::vector<std::string> commandLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : logs.lines()) {
            if (!line.starts_with("block applied (") && !line.starts_with("block lifted ("))
                lines.push_back(line);
        }
        return lines;
    }

    // Whether /etc/hosts currently blocks the domain.
    bool hostsBlock(const std::string& domain) const {
        return TempRoot::read(root.paths().hostsFile()).find("0.0.0.0 " + domain + "\n") != std::string::npos;
    }

    static bool exists(const std::filesystem::path& location) {
        struct stat status {};
        return ::lstat(location.c_str(), &status) == 0;
    }
};

}  // namespace vantry::testing
