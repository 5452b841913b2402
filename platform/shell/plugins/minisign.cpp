#include "platform/shell/plugins/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

namespace platform::shell::plugins {
namespace {

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trim_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = trim_line(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

sorvane::Result<std::string> decode_base64(std::string_view text) {
  if (!sodium_ready()) return sorvane::err("libsodium failed to start");
  text = trim_line(text);
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return sorvane::err("invalid Base64");
  }
  out.resize(length);
  return out;
}

std::string encode_base64(std::string_view bytes) {
  (void)sodium_ready();
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

sorvane::Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
  auto lines = lines_of(file_text);
  // The comment line is optional; the key is the last line.
  if (lines.empty() || lines.size() > 2) return sorvane::err("invalid public key file");
  if (lines.size() == 2 && lines[0].rfind("untrusted comment:", 0) != 0) return sorvane::err("invalid public key file");
  auto raw = decode_base64(lines.back());
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return sorvane::err("invalid public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

sorvane::Result<MinisignPublicKey> decode_minisign_public_key(std::string_view base64) {
  auto file = decode_base64(base64);
  if (!file) return sorvane::err("the public key is not Base64");
  return parse_minisign_public_key(*file);
}

sorvane::Result<std::string> verify_minisign(const MinisignPublicKey& key, std::string_view data,
                                             std::string_view signature_file_text) {
  if (!sodium_ready()) return sorvane::err("libsodium failed to start");
  auto lines = lines_of(signature_file_text);
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0) return sorvane::err("invalid signature file");
  constexpr std::string_view kTrusted = "trusted comment: ";
  auto trusted_line = signature_file_text.substr(signature_file_text.find(lines[2]));
  trusted_line = trusted_line.substr(0, trusted_line.find('\n'));
  if (!trusted_line.empty() && trusted_line.back() == '\r') trusted_line.remove_suffix(1);
  if (trusted_line.rfind(kTrusted, 0) != 0) return sorvane::err("invalid signature file");
  auto comment = trusted_line.substr(kTrusted.size());

  auto signature = decode_base64(lines[1]);
  if (!signature || signature->size() != 74) return sorvane::err("invalid signature");
  auto global = decode_base64(lines[3]);
  if (!global || global->size() != 64) return sorvane::err("invalid signature");
  if (std::memcmp(signature->data() + 2, key.key_id.data(), 8) != 0) {
    return sorvane::err("the signature was made with another key");
  }
  auto algorithm = signature->substr(0, 2);
  std::string message;
  if (algorithm == "ED") {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    message.assign(reinterpret_cast<const char*>(digest), sizeof digest);
  } else if (algorithm == "Ed") {
    message.assign(data);
  } else {
    return sorvane::err("unknown signature algorithm");
  }
  const auto* sig = reinterpret_cast<const unsigned char*>(signature->data() + 10);
  if (crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                  key.key.data()) != 0) {
    return sorvane::err("signature verification failed");
  }
  std::string signed_comment(signature->data() + 10, 64);
  signed_comment.append(comment);
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()), signed_comment.size(),
                                  key.key.data()) != 0) {
    return sorvane::err("trusted comment verification failed");
  }
  return std::string(comment);
}

}  // namespace platform::shell::plugins
