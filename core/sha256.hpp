#pragma once

// SHA-256, fed piece by piece. Small pieces are gathered before they are hashed,
// so that feeding many thousand short names costs no more than one long text.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace vantry {

class Sha256 {
  public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Inline, with a plain copy into the gathering buffer: a list of many thousand
    // names is fed a name and a length at a time.
    void add(std::string_view bytes) {
        if (bytes.size() > _gathered.size() - _used) return addLong(bytes);
        std::memcpy(_gathered.data() + _used, bytes.data(), bytes.size());
        _used += bytes.size();
    }
    // Adds the number as eight bytes, so that pieces of text can be told apart by their lengths.
    void add(uint64_t number) {
        std::array<char, 8> bytes;
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(number >> (8 * i));
        add(std::string_view(bytes.data(), bytes.size()));
    }
    // The digest of everything added; the object is spent.
    Digest finish();

  private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    // Hashes what was gathered, then `bytes`: gathered when it fits, at once when not.
    void addLong(std::string_view bytes);
    void flush();

    std::unique_ptr<evp_md_ctx_st, Free> _context;
    std::array<char, 16 * 1024> _gathered;
    size_t _used = 0;
};

}  // namespace vantry
