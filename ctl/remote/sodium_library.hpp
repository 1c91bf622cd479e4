#pragma once

// libsodium, made ready once per process before its first use.

namespace vantry::ctl {

// Throws std::runtime_error when libsodium cannot start (no usable random source).
void requireSodium();

}  // namespace vantry::ctl
