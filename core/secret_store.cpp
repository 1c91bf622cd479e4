/*
 * Carries the password record through its own JSON coding; load turns every standard exception
 * into an empty result, so a missing file and a damaged one look the same.
 */
#include "core/secret_store.hpp"

#include "core/atomic_file.hpp"

namespace vantry::SecretStore {

std::optional<PasswordRecord> load(const std::filesystem::path& file) {
    try {
        return PasswordRecord::decode(json::parseFile(file));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write(const PasswordRecord& record, const std::filesystem::path& file) {
    FileAttributes attributes;
    attributes.mode = 0600;
    writeFileAtomically(file, json::encode(record.encode()), attributes);
}

}  // namespace vantry::SecretStore
