/*
 * Checks how a stable device id is derived as a SHA-256 digest of an identifier. The hardware
 * identifier comes first, then a stored fallback, and if neither is usable a new UUID is generated
 * and offered for storage. An in-memory store supplies the read and write callbacks and records
 * the writes, so tests can tell reuse from generation. The last test covers the variant that keeps
 * its result for the life of the process.
 */
#include "core/device_identity.hpp"

#include <gtest/gtest.h>

#include "core/uuid.hpp"

namespace vantry {
namespace {

// A registry stand-in: the stored fallback and what was written to it.
struct FallbackStore {
    std::optional<std::string> stored;
    std::vector<std::string> writes;
    // When false, a write is refused but still recorded, so a test can see which identifier was
    // tried.
    bool writable = true;

    // The callbacks hold a pointer to this store, so it has to outlive the source and any call
    // made with it.
    DeviceIdentity::Source source(std::optional<std::string> hardware) {
        return {std::move(hardware), [this] { return stored; },
                [this](const std::string& identifier) {
                    writes.push_back(identifier);
                    if (writable) stored = identifier;
                    return writable;
                }};
    }
};

TEST(DeviceIdentityTest, DigestIsLowerCaseSha256) {
    EXPECT_EQ(DeviceIdentity::digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(DeviceIdentity::digest("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(DeviceIdentityTest, HardwareIdentifierIsTrimmedAndPreferred) {
    FallbackStore store;
    store.stored = "stored";
    const std::string id = DeviceIdentity::make(store.source(" 4c4c4544004b\n"));
    EXPECT_EQ(id, DeviceIdentity::digest("4c4c4544004b"));
    // The raw identifier must not appear in the id, only its digest.
    EXPECT_EQ(id.find("4c4c4544004b"), std::string::npos);
    EXPECT_TRUE(store.writes.empty());
}

TEST(DeviceIdentityTest, FallbackIsUsedWhenHardwareIdentifierIsMissingOrBlank) {
    // Blank means nothing is left after trimming, and that has to act like a missing identifier.
    // Otherwise machines with a blank value would all share one digest.
    for (const std::optional<std::string>& hardware :
         {std::optional<std::string>{}, std::optional<std::string>{" \n"}}) {
        SCOPED_TRACE(hardware ? "blank" : "missing");
        FallbackStore store;
        store.stored = "6F1A2B3C-0000-4000-8000-000000000001";
        EXPECT_EQ(DeviceIdentity::make(store.source(hardware)), DeviceIdentity::digest(*store.stored));
        EXPECT_TRUE(store.writes.empty());
    }
}

TEST(DeviceIdentityTest, GeneratedFallbackIsStoredAndKeptAcrossRuns) {
    FallbackStore store;
    const std::string first = DeviceIdentity::make(store.source(std::nullopt));
    ASSERT_EQ(store.writes.size(), 1u);
    // The generated value is a UUID, and the id is the digest of exactly the text that was stored,
    // so a later run can compute it again.
    EXPECT_TRUE(Uuid::parse(store.writes[0]));
    EXPECT_EQ(first, DeviceIdentity::digest(store.writes[0]));
    // A later run reads the stored value back.
    EXPECT_EQ(DeviceIdentity::make(store.source(std::nullopt)), first);
    // Still one write: the second run found the stored value and generated nothing.
    EXPECT_EQ(store.writes.size(), 1u);
}

TEST(DeviceIdentityTest, EmptyStoredFallbackIsReplaced) {
    FallbackStore store;
    store.stored = "";
    const std::string id = DeviceIdentity::make(store.source(std::nullopt));
    ASSERT_EQ(store.writes.size(), 1u);
    // An empty stored value counts as absent; hashing it would give this same digest wherever the
    // store is empty.
    EXPECT_NE(id, DeviceIdentity::digest(""));
}

TEST(DeviceIdentityTest, UnstorableFallbackIsStillUsed) {
    FallbackStore store;
    store.writable = false;
    // The write fails, yet an id still comes back. Nothing was kept, so another run would generate
    // a different one.
    const std::string id = DeviceIdentity::make(store.source(std::nullopt));
    ASSERT_EQ(store.writes.size(), 1u);
    EXPECT_EQ(id, DeviceIdentity::digest(store.writes[0]));
}

TEST(DeviceIdentityTest, ProcessIdentifierIsComputedOnce) {
    FallbackStore store;
    // This has to be the first call of id() in the process, because the first source decides the
    // result. An earlier call elsewhere in the same test program would make the next check fail.
    const std::string& first = DeviceIdentity::id(store.source("machine-a"));
    EXPECT_EQ(first, DeviceIdentity::digest("machine-a"));
    EXPECT_EQ(DeviceIdentity::id(store.source("machine-b")), first);
}

}  // namespace
}  // namespace vantry
