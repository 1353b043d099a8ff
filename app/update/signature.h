// The release signature: Ed25519 over the SHA-256 digest of the downloaded file, checked
// against the 32-byte public key of the build configuration (44 Base64 characters). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace qs::app {

// Standard Base64 with padding; nothing for any other text.
std::optional<std::string> DecodeBase64(std::string_view text);
std::string EncodeBase64(std::string_view bytes);

// digest: the 32 raw bytes of the SHA-256 digest; publicKey and signature in Base64.
core::Status VerifyUpdateSignature(std::string_view publicKey, std::string_view digest,
                                   std::string_view signature);

}  // namespace qs::app
