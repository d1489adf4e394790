#pragma once

// Passwords kept as Argon2id hashes (libargon2), memory-hard so that a
// stolen users file costs an attacker memory as well as time for every
// guess. The encoded form carries its salt and parameters, so a hash made
// with other parameters still verifies.

#include <string>
#include <string_view>

namespace web {

// A fresh salt from the kernel's random source; the "$argon2id$..." text.
// Empty when no hash could be made (no memory, no random bytes).
std::string HashPassword(std::string_view password);

// Whether the password is the one the encoded hash was made from. A hash
// that is not one is no match.
bool PasswordMatches(std::string_view password, const std::string& encoded);

} // namespace web
