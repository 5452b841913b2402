#pragma once
// An in-memory key store for tests: it holds items, can be told to answer as
// an unreachable store, and records every call (without the secrets).

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/key_store.h"

namespace platform {

class FakeKeyStore final : public KeyStore {
 public:
  struct Call {
    std::string op;  // "get" or "store"
    std::string account;
    std::string service;
    bool operator==(const Call&) const = default;
  };

  sorvane::Result<std::string, KeyStoreError> get(std::string_view account, std::string_view service) override;
  sorvane::Result<void, KeyStoreError> store(std::string_view account, std::string_view service,
                                             std::string_view secret) override;

  // Direct access to the items, bypassing the failure switches.
  void put(std::string_view account, std::string_view service, std::string_view secret);
  void erase(std::string_view account, std::string_view service);
  const std::string* find(std::string_view account, std::string_view service) const;

  // While set, get (and store) answer Unavailable and change nothing.
  bool get_unavailable = false;
  bool store_unavailable = false;

  const std::vector<Call>& calls() const { return calls_; }
  std::size_t store_count() const;

 private:
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::vector<Call> calls_;
};

// A key store that shows a "prompt" as the system's does (an unlock, a new
// keyring): the calls chosen wait until the test answers it, then answer as
// `fake` does. Calls may come from any thread.
class PromptingKeyStore final : public KeyStore {
 public:
  FakeKeyStore fake;  // set it up before the first call
  bool get_prompts = false;
  bool store_prompts = false;

  // Lets every waiting and later call go on.
  void answer_prompt();

  sorvane::Result<std::string, KeyStoreError> get(std::string_view account, std::string_view service) override;
  sorvane::Result<void, KeyStoreError> store(std::string_view account, std::string_view service,
                                             std::string_view secret) override;
  // The fake's item, read under the calls' lock.
  std::optional<std::string> find(std::string_view account, std::string_view service);

 private:
  void wait_for_answer();
  std::mutex prompt_mutex_, fake_mutex_;
  std::condition_variable answered_cv_;
  bool answered_ = false;
};

}  // namespace platform
