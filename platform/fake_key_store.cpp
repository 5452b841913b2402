/*
 * Answers key lookups from a map keyed by account and service, and wraps that store in one whose
 * calls can block. The plain store takes no lock. The prompting one first waits on prompt_mutex_
 * if told to, then holds fake_mutex_ while it forwards to the plain store, which is what lets its
 * callers sit on several threads.
 */
#include "platform/fake_key_store.h"

#include <algorithm>

namespace platform {

sorvane::Result<std::string, KeyStoreError> FakeKeyStore::get(std::string_view account, std::string_view service) {
  calls_.push_back({"get", std::string(account), std::string(service)});
  if (get_unavailable) {
    return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "key store unreachable"});
  }
  if (const std::string* secret = find(account, service)) return *secret;
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::NotFound, "no such item"});
}

sorvane::Result<void, KeyStoreError> FakeKeyStore::store(std::string_view account, std::string_view service,
                                                         std::string_view secret) {
  calls_.push_back({"store", std::string(account), std::string(service)});
  if (store_unavailable) {
    return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "key store refused"});
  }
  put(account, service, secret);
  return sorvane::ok();
}

void FakeKeyStore::put(std::string_view account, std::string_view service, std::string_view secret) {
  items_[{std::string(account), std::string(service)}] = std::string(secret);
}

void FakeKeyStore::erase(std::string_view account, std::string_view service) {
  items_.erase({std::string(account), std::string(service)});
}

// The pointer leads into the map: erasing the item invalidates it, and a put for the same pair
// changes the text it shows.
const std::string* FakeKeyStore::find(std::string_view account, std::string_view service) const {
  auto it = items_.find({std::string(account), std::string(service)});
  return it == items_.end() ? nullptr : &it->second;
}

// Calls are logged before the failure switch is looked at, so one accepted and one refused store
// give 2, while put adds nothing.
std::size_t FakeKeyStore::store_count() const {
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [](const Call& c) { return c.op == "store"; }));
}

void PromptingKeyStore::answer_prompt() {
  std::lock_guard lock(prompt_mutex_);
  answered_ = true;
  answered_cv_.notify_all();
}

void PromptingKeyStore::wait_for_answer() {
  std::unique_lock lock(prompt_mutex_);
  // The predicate covers an answer given before the wait begins, as well as spurious wakeups.
  answered_cv_.wait(lock, [this] { return answered_; });
}

sorvane::Result<std::string, KeyStoreError> PromptingKeyStore::get(std::string_view account, std::string_view service) {
  // Waits before fake_mutex_ is taken; otherwise a call held at the prompt would also block find()
  // and the other calls.
  if (get_prompts) wait_for_answer();
  std::lock_guard lock(fake_mutex_);
  return fake.get(account, service);
}

sorvane::Result<void, KeyStoreError> PromptingKeyStore::store(std::string_view account, std::string_view service,
                                                              std::string_view secret) {
  if (store_prompts) wait_for_answer();
  std::lock_guard lock(fake_mutex_);
  return fake.store(account, service, secret);
}

std::optional<std::string> PromptingKeyStore::find(std::string_view account, std::string_view service) {
  std::lock_guard lock(fake_mutex_);
  const std::string* secret = fake.find(account, service);
  // Copied while the lock is held, since another thread's store could change the string
  // afterwards.
  return secret ? std::optional<std::string>(*secret) : std::nullopt;
}

}  // namespace platform
