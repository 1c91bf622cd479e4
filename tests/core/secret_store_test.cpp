#include "core/secret_store.hpp"

#include <gtest/gtest.h>

#include <system_error>

#include "support/temp_root.hpp"

namespace vantry {
namespace {

using testing::modeOf;
using testing::TempRoot;

const PasswordRecord record{
    "c2FsdHNhbHRzYWx0c2FsdA==", "aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g=", 210000};

TEST(SecretStoreTest, WritesOwnerOnlySortedRecord) {
    TempRoot root;
    const auto file = root.path() / "secret.json";
    // A wider file already in place does not lend its mode to the new one.
    root.write("secret.json", "old");
    std::filesystem::permissions(file, std::filesystem::perms(0644));

    SecretStore::write(record, file);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(TempRoot::read(file),
              "{\n"
              "  \"hashBase64\": \"aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g=\",\n"
              "  \"iterations\": 210000,\n"
              "  \"saltBase64\": \"c2FsdHNhbHRzYWx0c2FsdA==\"\n"
              "}");
    EXPECT_EQ(SecretStore::load(file), record);
    // Nothing but the target is left in the directory.
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root.path())) {
        if (entry.path().filename() != "etc") ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(SecretStoreTest, LoadGivesNothingOnAnyFailure) {
    TempRoot root;
    struct Case {
        std::string name;
        std::optional<std::string> content;  // absent: no file
    };
    const Case cases[] = {
        {"missing file", std::nullopt},
        {"empty file", ""},
        {"malformed JSON", "{\"saltBase64\": "},
        {"not an object", "[]"},
        {"no iterations", R"({"saltBase64": "AA==", "hashBase64": "AA=="})"},
        {"no salt", R"({"hashBase64": "AA==", "iterations": 1})"},
        {"null hash", R"({"saltBase64": "AA==", "hashBase64": null, "iterations": 1})"},
        {"text iterations", R"({"saltBase64": "AA==", "hashBase64": "AA==", "iterations": "1"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = root.path() / (c.name + ".json");
        if (c.content) root.write(file, *c.content);
        EXPECT_FALSE(SecretStore::load(file).has_value());
    }
    // A directory where the file should be is a read failure as well.
    std::filesystem::create_directory(root.path() / "dir.json");
    EXPECT_FALSE(SecretStore::load(root.path() / "dir.json").has_value());

    // Out-of-range counts still load; verification is what refuses them.
    root.write("zero.json", R"({"saltBase64": "AA==", "hashBase64": "AA==", "iterations": 0, "note": 1})");
    EXPECT_EQ(SecretStore::load(root.path() / "zero.json"), (PasswordRecord{"AA==", "AA==", 0}));
}

TEST(SecretStoreTest, WriteFailureIsReported) {
    TempRoot root;
    EXPECT_THROW(SecretStore::write(record, root.path() / "no-such-dir" / "secret.json"), std::system_error);
}

}  // namespace
}  // namespace vantry
