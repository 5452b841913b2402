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

#include <memory>
#include <string>

#include "platform/key_store.h"

namespace platform {
namespace {

const SecretSchema kSchema = {
    "com.vantrel.macos.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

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

sorvane::Err<KeyStoreError> unavailable(std::string what, GError* error) {
  if (error != nullptr) {
    what += ": ";
    what += error->message;
  }
  return sorvane::err(KeyStoreError{KeyStoreError::Kind::Unavailable, std::move(what)});
}

AttributesPtr attributes_for(const std::string& account, const std::string& service) {
  return AttributesPtr(secret_attributes_build(&kSchema, "account", account.c_str(), "service",
                                               service.c_str(), nullptr));
}

class SecretServiceKeyStore final : public KeyStore {
 public:
  sorvane::Result<std::string, KeyStoreError> get(std::string_view account_view,
                                                  std::string_view service_view) override {
    const std::string account(account_view), service(service_view);
    GError* raw_error = nullptr;
    ServicePtr secrets(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!secrets) return unavailable("cannot reach the Secret Service", error.get());

    // Search without unlocking: a locked match must read as "out of reach",
    // not as "no item", or the caller would replace a secret it cannot see.
    AttributesPtr attributes = attributes_for(account, service);
    ItemListPtr items(secret_service_search_sync(secrets.get(), &kSchema, attributes.get(),
                                                 SECRET_SEARCH_ALL, nullptr, &raw_error));
    error.reset(raw_error);
    if (error) return unavailable("Secret Service search failed", error.get());
    if (!items) {
      return sorvane::err(KeyStoreError{KeyStoreError::Kind::NotFound, "no such item"});
    }

    auto* item = static_cast<SecretItem*>(items->data);
    if (secret_item_get_locked(item)) {
      GList one = {item, nullptr, nullptr};
      GList* unlocked = nullptr;
      const gint count = secret_service_unlock_sync(secrets.get(), &one, nullptr, &unlocked,
                                                    &raw_error);
      g_list_free_full(unlocked, g_object_unref);
      error.reset(raw_error);
      if (error || count < 1) return unavailable("the keyring stays locked", error.get());
    }
    if (!secret_item_load_secret_sync(item, nullptr, &raw_error)) {
      error.reset(raw_error);
      return unavailable("cannot read the secret", error.get());
    }
    ValuePtr value(secret_item_get_secret(item));
    if (!value) return unavailable("the item holds no secret", nullptr);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    return std::string(bytes, length);
  }

  sorvane::Result<void, KeyStoreError> store(std::string_view account_view,
                                             std::string_view service_view,
                                             std::string_view secret) override {
    const std::string account(account_view), service(service_view);
    GError* raw_error = nullptr;
    ServicePtr secrets(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (!secrets) return unavailable("cannot reach the Secret Service", error.get());

    AttributesPtr attributes = attributes_for(account, service);
    ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()),
                                    "text/plain"));
    const std::string label = service + " (" + account + ")";
    // Stores into the default collection and replaces the secret of an item
    // with the same attributes.
    const gboolean stored = secret_service_store_sync(secrets.get(), &kSchema, attributes.get(),
                                                      SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                      value.get(), nullptr, &raw_error);
    error.reset(raw_error);
    if (!stored) return unavailable("the Secret Service did not store the item", error.get());
    return sorvane::ok();
  }
};

}  // namespace

std::unique_ptr<KeyStore> make_system_key_store() {
  return std::make_unique<SecretServiceKeyStore>();
}

}  // namespace platform
