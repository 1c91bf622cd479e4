#include "daemon/platform/linux/libcrypto_cipher.hpp"

#include <dlfcn.h>
#include <openssl/evp.h>

#include "daemon/platform/linux/systemd_library.hpp"

namespace vantry {

struct LibcryptoCipher::Library {
    void* handle = nullptr;
    decltype(&::EVP_CIPHER_fetch) fetch = nullptr;
    decltype(&::EVP_CIPHER_free) freeCipher = nullptr;
    decltype(&::EVP_CIPHER_CTX_new) newContext = nullptr;
    decltype(&::EVP_CIPHER_CTX_free) freeContext = nullptr;
    decltype(&::EVP_CIPHER_CTX_set_padding) setPadding = nullptr;
    decltype(&::EVP_CIPHER_CTX_ctrl) control = nullptr;
    decltype(&::EVP_EncryptInit_ex) encryptInit = nullptr;
    decltype(&::EVP_EncryptUpdate) encryptUpdate = nullptr;
    decltype(&::EVP_DecryptInit_ex) decryptInit = nullptr;
    decltype(&::EVP_DecryptUpdate) decryptUpdate = nullptr;
    decltype(&::EVP_DecryptFinal_ex) decryptFinal = nullptr;

    bool load() {
        handle = ::dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
        return handle != nullptr && bindSymbol(handle, "EVP_CIPHER_fetch", fetch) &&
               bindSymbol(handle, "EVP_CIPHER_free", freeCipher) &&
               bindSymbol(handle, "EVP_CIPHER_CTX_new", newContext) &&
               bindSymbol(handle, "EVP_CIPHER_CTX_free", freeContext) &&
               bindSymbol(handle, "EVP_CIPHER_CTX_set_padding", setPadding) &&
               bindSymbol(handle, "EVP_CIPHER_CTX_ctrl", control) &&
               bindSymbol(handle, "EVP_EncryptInit_ex", encryptInit) &&
               bindSymbol(handle, "EVP_EncryptUpdate", encryptUpdate) &&
               bindSymbol(handle, "EVP_DecryptInit_ex", decryptInit) &&
               bindSymbol(handle, "EVP_DecryptUpdate", decryptUpdate) &&
               bindSymbol(handle, "EVP_DecryptFinal_ex", decryptFinal);
    }
};

LibcryptoCipher::LibcryptoCipher() : _library(new Library) {
    if (!_library->load()) return;
    Library& lib = *_library;
    // Fetched once: naming the cipher on every call would look it up every time.
    _blockCipher = lib.fetch(nullptr, "AES-128-ECB", nullptr);
    _gcmCipher = lib.fetch(nullptr, "AES-128-GCM", nullptr);
    if (_blockCipher == nullptr || _gcmCipher == nullptr) return;
    _block = lib.newContext();
    if (_block == nullptr) return;
    _gcm = lib.newContext();
}

LibcryptoCipher::~LibcryptoCipher() {
    Library& lib = *_library;
    if (_gcm != nullptr) lib.freeContext(static_cast<EVP_CIPHER_CTX*>(_gcm));
    if (_block != nullptr) lib.freeContext(static_cast<EVP_CIPHER_CTX*>(_block));
    if (_gcmCipher != nullptr) lib.freeCipher(static_cast<EVP_CIPHER*>(_gcmCipher));
    if (_blockCipher != nullptr) lib.freeCipher(static_cast<EVP_CIPHER*>(_blockCipher));
    // libcrypto stays mapped after dlclose (it registers exit handlers and marks itself
    // not to be unloaded), so letting go of it is only a matter of its reference count.
    if (lib.handle != nullptr) ::dlclose(lib.handle);
    delete _library;
}

bool LibcryptoCipher::encryptBlock(const Key& key, const Block& in, Block& out) {
    if (!available()) return false;
    Library& lib = *_library;
    auto* context = static_cast<EVP_CIPHER_CTX*>(_block);
    int written = 0;
    return lib.encryptInit(context, static_cast<EVP_CIPHER*>(_blockCipher), nullptr, key.data(), nullptr) ==
               1 &&
           lib.setPadding(context, 0) == 1 &&
           lib.encryptUpdate(context, out.data(), &written, in.data(), int(in.size())) == 1 &&
           written == int(out.size());
}

bool LibcryptoCipher::open(const Key& key, const Nonce& nonce, std::span<const uint8_t> associatedData,
                           std::span<const uint8_t> sealed, std::span<uint8_t> plaintext) {
    if (!available() || sealed.size() < tagLength || plaintext.size() != sealed.size() - tagLength)
        return false;
    Library& lib = *_library;
    auto* context = static_cast<EVP_CIPHER_CTX*>(_gcm);
    const size_t cipherLength = sealed.size() - tagLength;
    uint8_t tag[tagLength];
    std::copy(sealed.end() - tagLength, sealed.end(), tag);
    int written = 0;
    if (lib.decryptInit(context, static_cast<EVP_CIPHER*>(_gcmCipher), nullptr, key.data(), nonce.data()) !=
        1) {
        return false;
    }
    if (!associatedData.empty() && lib.decryptUpdate(context, nullptr, &written, associatedData.data(),
                                                     int(associatedData.size())) != 1) {
        return false;
    }
    if (lib.decryptUpdate(context, plaintext.data(), &written, sealed.data(), int(cipherLength)) != 1)
        return false;
    if (lib.control(context, EVP_CTRL_GCM_SET_TAG, int(tagLength), tag) != 1) return false;
    int finalLength = 0;
    return lib.decryptFinal(context, plaintext.data() + written, &finalLength) == 1;
}

}  // namespace vantry
