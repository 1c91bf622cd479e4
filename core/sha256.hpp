#pragma once

// SHA-256, fed piece by piece. Small pieces are gathered before they are hashed,
// so that feeding many thousand short names costs no more than one long text.

#include <array>
#include <cstdint>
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

    void add(std::string_view bytes);
    // Adds the number as eight bytes, so that pieces of text can be told apart by their lengths.
    void add(uint64_t number);
    // The digest of everything added; the object is spent.
    Digest finish();

  private:
    struct Free {
        void operator()(evp_md_ctx_st* context) const;
    };
    void flush();

    std::unique_ptr<evp_md_ctx_st, Free> _context;
    std::string _gathered;
};

}  // namespace vantry
