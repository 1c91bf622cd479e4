#pragma once

// QUIC's Initial cipher (AES-128, AES-128-GCM) from OpenSSL's libcrypto, loaded at
// run time when this is made and let go when it goes: the daemon holds it only
// while it inspects connections. libcrypto because every Debian system with
// systemd has it (libsystemd-shared depends on it), and its AES uses the CPU's
// AES and carry-less multiply instructions in constant time. Where it is missing,
// `available()` is false and every call answers false. One thread at a time.

#include "core/quic_cipher.hpp"

namespace vantry {

class LibcryptoCipher final : public QUICCipher {
  public:
    LibcryptoCipher();
    ~LibcryptoCipher() override;
    LibcryptoCipher(const LibcryptoCipher&) = delete;
    LibcryptoCipher& operator=(const LibcryptoCipher&) = delete;

    bool available() const { return _gcm != nullptr; }

    bool encryptBlock(const Key& key, const Block& in, Block& out) override;
    bool open(const Key& key, const Nonce& nonce, std::span<const uint8_t> associatedData,
              std::span<const uint8_t> sealed, std::span<uint8_t> plaintext) override;

  private:
    struct Library;
    Library* _library = nullptr;
    void* _block = nullptr;  // EVP_CIPHER_CTX for AES-128-ECB
    void* _gcm = nullptr;    // EVP_CIPHER_CTX for AES-128-GCM
    void* _blockCipher = nullptr;
    void* _gcmCipher = nullptr;
};

}  // namespace vantry
