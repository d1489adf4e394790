#include "PasswordHash.h"

#include <argon2.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <vector>

namespace web {

namespace {

// RFC 9106's second recommended setting: 64 MiB, three passes. One login
// costs a tenth of a second, and the login thread runs them one at a time.
constexpr std::uint32_t kPasses = 3;
constexpr std::uint32_t kMemoryKiB = 64 * 1024;
constexpr std::uint32_t kLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

bool FillRandom(std::uint8_t* bytes, std::size_t size)
{
    std::size_t filled = 0;
    while (filled < size) {
        ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
        if (got <= 0)
            return false;
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

} // namespace

std::string HashPassword(std::string_view password)
{
    std::array<std::uint8_t, kSaltBytes> salt{};
    if (!FillRandom(salt.data(), salt.size()))
        return {};
    std::vector<char> encoded(argon2_encodedlen(kPasses, kMemoryKiB, kLanes, kSaltBytes, kHashBytes, Argon2_id));
    int result = argon2id_hash_encoded(kPasses, kMemoryKiB, kLanes, password.data(), password.size(), salt.data(),
                                       salt.size(), kHashBytes, encoded.data(), encoded.size());
    if (result != ARGON2_OK)
        return {};
    return encoded.data();
}

bool PasswordMatches(std::string_view password, const std::string& encoded)
{
    return argon2id_verify(encoded.c_str(), password.data(), password.size()) == ARGON2_OK;
}

} // namespace web
