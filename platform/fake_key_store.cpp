#include "platform/fake_key_store.h"

#include <algorithm>

namespace platform {

sorvane::Result<std::string, KeyStoreError> FakeKeyStore::get(std::string_view account,
                                                              std::string_view service) {
  calls_.push_back({"get", std::string(account), std::string(service)});
  if (get_unavailable) {
    return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "key store unreachable"});
  }
  if (const std::string* secret = find(account, service)) return *secret;
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::NotFound, "no such item"});
}

sorvane::Result<void, KeyStoreError> FakeKeyStore::store(std::string_view account,
                                                         std::string_view service,
                                                         std::string_view secret) {
  calls_.push_back({"store", std::string(account), std::string(service)});
  if (store_unavailable) {
    return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "key store refused"});
  }
  put(account, service, secret);
  return sorvane::ok();
}

void FakeKeyStore::put(std::string_view account, std::string_view service,
                       std::string_view secret) {
  items_[{std::string(account), std::string(service)}] = std::string(secret);
}

void FakeKeyStore::erase(std::string_view account, std::string_view service) {
  items_.erase({std::string(account), std::string(service)});
}

const std::string* FakeKeyStore::find(std::string_view account, std::string_view service) const {
  auto it = items_.find({std::string(account), std::string(service)});
  return it == items_.end() ? nullptr : &it->second;
}

std::size_t FakeKeyStore::store_count() const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.op == "store"; }));
}

}  // namespace platform
