// The key store on the freedesktop Secret Service (gnome-keyring, KWallet),
// reached through libsecret over the session bus.
//
// Items carry two attributes, "account" and "service"; the schema name is not
// matched, so an item is found by the two names alone.
//
// Unlike a macOS Keychain item, a Secret Service item has no list of trusted
// applications: once its collection is unlocked, any process of the same user
// can read it. The secret is protected by the user's keyring password only.

#include <libsecret/secret.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/key_store.h"
#include "sorvane-common/thread_safety.h"

// A Secret Service proxy whose prompts always end their call. The library's
// own prompt step (0.20.5) answers a dismissed prompt (the user cancelled it,
// the prompter could not be shown, or a cancelled call dismissed it) with no
// result and no error, hands that "no error" to g_task_return_error, which
// refuses it, and so never completes the task: the blocking call that waits
// for it then runs its private loop for ever. Here a dismissed prompt is an
// error, so the call returns.
struct VantrelSecretService {
  SecretService parent;
};
struct VantrelSecretServiceClass {
  SecretServiceClass parent_class;
};
G_DEFINE_TYPE(VantrelSecretService, vantrel_secret_service, SECRET_TYPE_SERVICE)

namespace {

void on_prompt_performed(GObject* source, GAsyncResult* result, gpointer user_data) {
  GTask* task = G_TASK(user_data);
  GError* error = nullptr;
  GVariant* value = secret_prompt_perform_finish(SECRET_PROMPT(source), result, &error);
  if (value != nullptr) {
    g_task_return_pointer(task, value, reinterpret_cast<GDestroyNotify>(g_variant_unref));
  } else if (error != nullptr) {
    g_task_return_error(task, error);
  } else {
    g_task_return_new_error(task, G_IO_ERROR, G_IO_ERROR_CANCELLED, "the prompt was dismissed");
  }
  g_object_unref(task);
}

void prompt_async(SecretService* self, SecretPrompt* prompt, const GVariantType* return_type, GCancellable* cancellable,
                  GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(self, cancellable, callback, user_data);
  secret_prompt_perform(prompt, nullptr, return_type, cancellable, on_prompt_performed, task);
}

GVariant* prompt_finish(SecretService*, GAsyncResult* result, GError** error) {
  return static_cast<GVariant*>(g_task_propagate_pointer(G_TASK(result), error));
}

}  // namespace

static void vantrel_secret_service_init(VantrelSecretService*) {}

static void vantrel_secret_service_class_init(VantrelSecretServiceClass* klass) {
  SecretServiceClass* service = &klass->parent_class;
  service->prompt_async = prompt_async;
  service->prompt_finish = prompt_finish;
}

namespace platform {
namespace {

const SecretSchema kSchema = {"com.vantrel.macos.Secret",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                              },
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
  void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
  void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// A GCancellable that a timer thread cancels once `limit` has passed. The
// blocking libsecret calls iterate a main context of their own, so a timeout
// source on the program's loop would not run while one of them waits; a
// thread does. A cancelled call returns at once, except that a prompt in
// progress is first dismissed (the service's answer to that ends it).
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds limit) : limit_(limit), cancellable_(g_cancellable_new()) {
    timer_ = std::thread([this] {
      {
        sorvane::MutexLock lock(mutex_);
        if (finished_cv_.wait_for(lock.native(), limit_, [this]() REQUIRES(mutex_) { return finished_; })) return;
      }
      expired_.store(true);
      g_cancellable_cancel(cancellable_.get());
    });
  }
  ~Deadline() {
    {
      sorvane::MutexLock lock(mutex_);
      finished_ = true;
    }
    finished_cv_.notify_one();
    timer_.join();
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  GCancellable* cancellable() const { return cancellable_.get(); }
  bool expired() const { return expired_.load(); }
  std::chrono::milliseconds limit() const { return limit_; }

 private:
  struct Unref {
    void operator()(GCancellable* c) const { g_object_unref(c); }
  };
  const std::chrono::milliseconds limit_;
  std::unique_ptr<GCancellable, Unref> cancellable_;
  sorvane::Mutex mutex_;
  std::condition_variable finished_cv_;
  bool finished_ GUARDED_BY(mutex_) = false;
  std::atomic<bool> expired_{false};
  std::thread timer_;
};

sorvane::Err<KeyStoreError> unavailable(std::string what, GError* error) {
  if (error != nullptr) {
    what += ": ";
    what += error->message;
  }
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, std::move(what)});
}

// The answer when a step has used up its wait: the caller treats the store as
// out of reach, and the detail says why in one line.
sorvane::Err<KeyStoreError> gave_up(std::string_view step, const Deadline& deadline) {
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "no answer from the Secret Service within " +
                                                                          std::to_string(deadline.limit().count()) +
                                                                          " ms while " + std::string(step)});
}

AttributesPtr attributes_for(const std::string& account, const std::string& service) {
  return AttributesPtr(
      secret_attributes_build(&kSchema, "account", account.c_str(), "service", service.c_str(), nullptr));
}

// The blocking calls, each step bounded by its own Deadline.
class SecretServiceCalls {
 public:
  explicit SecretServiceCalls(KeyStoreWaits waits) : waits_(waits) {}

  sorvane::Result<std::string, KeyStoreError> get(const std::string& account, const std::string& service) const {
    auto secrets = connect();
    if (!secrets) return sorvane::err(std::move(secrets).error());

    // Search without unlocking: a locked match must read as "out of reach",
    // not as "no item", or the caller would replace a secret it cannot see.
    AttributesPtr attributes = attributes_for(account, service);
    GError* raw_error = nullptr;
    ItemListPtr items;
    {
      Deadline deadline(waits_.answer);
      items.reset(secret_service_search_sync(secrets->get(), &kSchema, attributes.get(), SECRET_SEARCH_ALL,
                                             deadline.cancellable(), &raw_error));
      ErrorPtr error(raw_error);
      if (deadline.expired()) return gave_up("searching for the item", deadline);
      if (error) return unavailable("Secret Service search failed", error.get());
    }
    if (!items) {
      return sorvane::err(KeyStoreError{KeyStoreError::Kind::NotFound, "no such item"});
    }

    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) {
      GList one = {item, nullptr, nullptr};
      GList* unlocked = nullptr;
      Deadline deadline(waits_.prompt);
      const gint count =
          secret_service_unlock_sync(secrets->get(), &one, deadline.cancellable(), &unlocked, &raw_error);
      g_list_free_full(unlocked, g_object_unref);
      ErrorPtr error(raw_error);
      if (deadline.expired()) return gave_up("unlocking the keyring", deadline);
      if (error || count < 1) return unavailable("the keyring stays locked", error.get());
    }
    {
      Deadline deadline(waits_.answer);
      const gboolean loaded = secret_item_load_secret_sync(item, deadline.cancellable(), &raw_error);
      ErrorPtr error(raw_error);
      if (deadline.expired()) return gave_up("reading the secret", deadline);
      if (!loaded) return unavailable("cannot read the secret", error.get());
    }
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return unavailable("the item holds no secret", nullptr);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  sorvane::Result<void, KeyStoreError> store(const std::string& account, const std::string& service,
                                             const std::string& secret) const {
    auto secrets = connect();
    if (!secrets) return sorvane::err(std::move(secrets).error());

    AttributesPtr attributes = attributes_for(account, service);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    const std::string label = service + " (" + account + ")";
    // Stores into the default collection and replaces the secret of an item
    // with the same attributes. The service may prompt: to unlock the
    // default keyring, or to make one when there is none.
    GError* raw_error = nullptr;
    Deadline deadline(waits_.prompt);
    const gboolean stored =
        secret_service_store_sync(secrets->get(), &kSchema, attributes.get(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                  value.get(), deadline.cancellable(), &raw_error);
    ErrorPtr error(raw_error);
    if (deadline.expired()) return gave_up("storing the item", deadline);
    if (!stored) return unavailable("the Secret Service did not store the item", error.get());
    return sorvane::ok();
  }

 private:
  sorvane::Result<ServicePtr, KeyStoreError> connect() const {
    GError* raw_error = nullptr;
    Deadline deadline(waits_.answer);
    ServicePtr secrets(secret_service_open_sync(vantrel_secret_service_get_type(), nullptr, SECRET_SERVICE_OPEN_SESSION,
                                                deadline.cancellable(), &raw_error));
    ErrorPtr error(raw_error);
    if (deadline.expired()) return gave_up("connecting", deadline);
    if (!secrets) return unavailable("cannot reach the Secret Service", error.get());
    return secrets;
  }

  KeyStoreWaits waits_;
};

// Runs `work` on a thread of its own and waits for it at most `limit`. The
// steps of `work` end themselves once cancelled, but a library call that
// loses its completion (as the prompt step above did) would otherwise hold
// the caller for ever; past the limit the thread is left to finish alone,
// owning everything it uses.
template <typename T>
std::optional<T> finish_within(std::chrono::milliseconds limit, std::function<T()> work) {
  struct Shared {
    sorvane::Mutex mutex;
    std::condition_variable done;
    std::optional<T> result GUARDED_BY(mutex);
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, work = std::move(work)] {
    T result = work();
    sorvane::MutexLock lock(shared->mutex);
    shared->result.emplace(std::move(result));
    shared->done.notify_all();
  }).detach();
  sorvane::MutexLock lock(shared->mutex);
  if (!shared->done.wait_for(lock.native(), limit,
                             [&]() REQUIRES(shared->mutex) { return shared->result.has_value(); })) {
    return std::nullopt;
  }
  return std::move(shared->result);
}

// Time for a cancelled step to hand back its answer (dismissing a prompt is
// one more round trip to the service).
constexpr std::chrono::milliseconds kCancelGrace{2000};

sorvane::Err<KeyStoreError> abandoned(std::chrono::milliseconds limit) {
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, "the Secret Service call did not end within " +
                                                                          std::to_string(limit.count()) + " ms"});
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  explicit SecretServiceKeyStore(KeyStoreWaits waits) : waits_(waits) {}

  sorvane::Result<std::string, KeyStoreError> get(std::string_view account, std::string_view service) override {
    using Answer = sorvane::Result<std::string, KeyStoreError>;
    // Connecting, searching, unlocking, reading.
    const auto limit = 3 * waits_.answer + waits_.prompt + kCancelGrace;
    auto answer =
        finish_within<Answer>(limit, [calls = SecretServiceCalls(waits_), account = std::string(account),
                                      service = std::string(service)] { return calls.get(account, service); });
    if (!answer) return abandoned(limit);
    return std::move(*answer);
  }

  sorvane::Result<void, KeyStoreError> store(std::string_view account, std::string_view service,
                                             std::string_view secret) override {
    using Answer = sorvane::Result<void, KeyStoreError>;
    // Connecting, storing.
    const auto limit = waits_.answer + waits_.prompt + kCancelGrace;
    auto answer = finish_within<Answer>(
        limit, [calls = SecretServiceCalls(waits_), account = std::string(account), service = std::string(service),
                secret = std::string(secret)] { return calls.store(account, service, secret); });
    if (!answer) return abandoned(limit);
    return std::move(*answer);
  }

 private:
  KeyStoreWaits waits_;
};

}  // namespace

KeyStoreWaits key_store_waits_from_environment() {
  const char* text = std::getenv("VANTREL_KEY_STORE_WAIT_MS");
  if (text == nullptr || *text == '\0') return {};
  char* end = nullptr;
  const long long ms = std::strtoll(text, &end, 10);
  if (*end != '\0' || ms <= 0) return {};
  return {std::chrono::milliseconds(ms), std::chrono::milliseconds(ms)};
}

std::unique_ptr<KeyStore> make_system_key_store(KeyStoreWaits waits) {
  return std::make_unique<SecretServiceKeyStore>(waits);
}

}  // namespace platform
