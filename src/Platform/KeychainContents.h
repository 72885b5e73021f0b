#pragma once

#include <CorvaneFoundation/Platform/Keychain.h>

#include <span>
#include <vector>

namespace corvane::keychain {

/// What a keychain file holds once opened. A plain value.
struct Contents {
    std::vector<KeychainGenericPassword> genericPasswords;
    std::vector<KeychainCertificate> certificates;
    std::vector<KeychainIdentity> identities;
};

/// The contents as a binary property list, and back. Decoding is strict: a value of the wrong kind
/// is an error (Undecryptable), never an item with a hole.
[[nodiscard]] Result<Bytes> encodeContents(const Contents& contents);
[[nodiscard]] Result<Contents> decodeContents(std::span<const std::uint8_t> plist);

}  // namespace corvane::keychain
