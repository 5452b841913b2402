#pragma once
// A store of small secrets kept for the user account, looked up by an account
// name and a service name (the Linux build keeps them in the Secret Service).
//
// A lookup tells "there is no such item" apart from "the store could not be
// asked or refused to answer" (no session bus, no Secret Service, a locked
// keyring, a dismissed unlock prompt): callers that would make a new secret
// when none exists must not do so when the old one is only out of reach.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

struct KeyStoreError {
  enum class Kind {
    NotFound,     // the store answered: no item with this account and service
    Unavailable,  // the store could not be reached, or it refused
  };
  Kind kind = Kind::Unavailable;
  std::string detail;  // for diagnostics; never holds a secret

  bool not_found() const { return kind == Kind::NotFound; }
};

class KeyStore {
 public:
  virtual ~KeyStore() = default;

  // The secret's bytes as stored (no trimming, no decoding).
  virtual sorvane::Result<std::string, KeyStoreError> get(std::string_view account, std::string_view service) = 0;

  // Stores `secret` under account and service, replacing the secret of an
  // existing item with the same two names. Only NotFound is never reported.
  virtual sorvane::Result<void, KeyStoreError> store(std::string_view account, std::string_view service,
                                                     std::string_view secret) = 0;
};

// How long a call to the system key store waits before it gives up and
// answers Unavailable, so that start-up never hangs on a service that does not
// answer or on a prompt that never completes.
struct KeyStoreWaits {
  // A step that shows no prompt (connecting, searching, reading): a live
  // service answers in well under a second; the margin covers starting the
  // service on demand on a busy login.
  std::chrono::milliseconds answer{10'000};
  // A step that may show a prompt (unlocking, storing into the default
  // keyring, which may first have to be made): long enough for a person to
  // read the prompt and type a password twice.
  std::chrono::milliseconds prompt{60'000};
};

// The default waits; when VANTREL_KEY_STORE_WAIT_MS holds a number of
// milliseconds, that one wait for every step (tests that start the whole
// program shorten the waits so).
KeyStoreWaits key_store_waits_from_environment();

// The user's key store on this system (the Secret Service through libsecret).
std::unique_ptr<KeyStore> make_system_key_store(KeyStoreWaits waits = {});

}  // namespace platform
