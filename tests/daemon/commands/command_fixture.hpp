#pragma once

// A daemon over a temporary root with fake platform services, for driving the
// command channel: envelopes handed to `handle`, or files dropped in the inbox.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/command_envelope.hpp"
#include "core/command_response.hpp"
#include "core/password_hasher.hpp"
#include "daemon/lifecycle/daemon.hpp"
#include "support/fake_platform.hpp"
#include "support/log_recorder.hpp"
#include "support/temp_root.hpp"

namespace vantry::testing {

struct CommandFixture : ::testing::Test {
    // A user id with no account on the machine, playing the console user.
    static constexpr uid_t consoleUID = 4242;
    static constexpr uid_t otherUID = 4343;
    static constexpr const char* password = "correct horse";

    TempRoot root;
    FakePlatform fakes;
    LogRecorder logs;
    Daemon daemon{root.paths(), fakes.platform(), DaemonSettings{"127.0.0.1", 0, "America/New_York"}};

    void SetUp() override {
        daemon.prepare();
        logs.clear();
    }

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
        daemon.config = StoredConfig::empty();
        daemon.config.password = PasswordHasher::makeRecord(password, 1000);
    }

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
