#pragma once
// Minisign-format signatures (Ed25519), verified with libsodium.
//
// Public key file (two lines): "untrusted comment: ...", then the Base64 of
// 42 bytes: the algorithm "Ed", an 8-byte key id, the 32-byte public key.
//
// Signature file (four lines): "untrusted comment: ...", the Base64 of 74
// bytes (algorithm "Ed" or "ED", key id, 64-byte signature), "trusted
// comment: <text>", and the Base64 of the 64-byte global signature of the
// signature bytes followed by <text>. "Ed" signs the file itself, "ED" its
// BLAKE2b-512 digest.
//
// The updater receives both files in Base64 (the configured key and the
// manifest's signature field).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform::shell::plugins {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the key file's text.
sorvane::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// From the Base64 form of the key file (as the configuration holds it).
sorvane::Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64);

// Checks `data` against a signature file's text; the trusted comment is
// returned on success.
sorvane::Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view data,
                                             std::string_view signature_file_text);

// Standard Base64 (with padding) to bytes; an error for anything else.
sorvane::Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace platform::shell::plugins
