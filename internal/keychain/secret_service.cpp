/*
 * Keeps items in the freedesktop Secret Service through libsecret's blocking calls.
 * NewSecretService connects once and hands the service reference to a SecretServiceKeychain, which
 * holds it until destroyed. Get, Delete and Available go through search, which looks items up by
 * their service and account attributes; Set stores under the same attributes. The blocking calls
 * to the service run under a Deadline that cancels them when time runs out, and locked keyrings
 * are reported as errors instead of being unlocked.
 */
#include <libsecret/secret.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "base/file.hpp"
#include "base/format.hpp"
#include "internal/keychain/keychain.hpp"

namespace tavlen::keychain {
namespace {

// The schema is static because libsecret gets a pointer to it on each search and store. The entry
// with a null name ends the attribute list. As the flags are SECRET_SCHEMA_NONE, searches match
// the schema name too, so changing that name would hide items stored earlier.
const SecretSchema* Schema() {
  static const SecretSchema schema = {"app.tavlen.Item",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                      0,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr,
                                      nullptr};
  return &schema;
}

// Carries the kind as well as the text, since callers tell a missing item from a failure with
// Is(kNotFound).
base::Error NotFound() { return base::Error(std::string(kNotFound.text), kNotFound); }

// A GCancellable that a watchdog cancels when the time is up, so that no call hangs on a bus or
// a service that does not answer.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds timeout) : cancellable_(g_cancellable_new()) {
    // Started in the body, once the mutex, the condition variable and done_ are constructed, as
    // the thread uses them at once.
    watchdog_ = std::thread([this, timeout] {
      std::unique_lock lock(mu_);
      // The predicate covers spurious wake-ups and a destructor that set done_ before the wait
      // began. It is false only when the time ran out first.
      if (!cv_.wait_for(lock, timeout, [&] { return done_; })) {
        g_cancellable_cancel(cancellable_);
      }
    });
  }
  ~Deadline() {
    {
      std::lock_guard lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    // The join must come before the unref: until the thread ends, it may still cancel the object.
    watchdog_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;  // guarded by mu_
  std::thread watchdog_;
};

// Takes ownership of err and frees it, so the message is copied first and callers must not touch
// err afterwards. A null err gives "unknown error".
base::Error FromGError(GError* err, std::string_view what) {
  std::string message = err ? err->message : "unknown error";
  if (err) g_error_free(err);
  return base::Error(base::Sprintf("Secret Service: %s: %s", what, message));
}

// The table owns copies of its keys and values and frees them when the caller drops it with
// g_hash_table_unref. g_strndup takes the length because a string_view need not end in a null
// byte.
GHashTable* Attributes(std::string_view service, std::string_view account) {
  GHashTable* attrs = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(attrs, g_strdup("service"), g_strndup(service.data(), service.size()));
  g_hash_table_insert(attrs, g_strdup("account"), g_strndup(account.data(), account.size()));
  return attrs;
}

// Owns a search result: the list and a reference to each item in it. Moving leaves the source
// null, so the list is freed once when search returns it inside a Result. A null list means no
// matches and is fine to free.
struct ItemList {
  GList* items = nullptr;
  ItemList() = default;
  ItemList(ItemList&& other) noexcept : items(std::exchange(other.items, nullptr)) {}
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { g_list_free_full(items, g_object_unref); }
};

class SecretServiceKeychain final : public Keychain {
 public:
  SecretServiceKeychain(SecretService* service, std::chrono::milliseconds timeout)
      : service_(service), timeout_(timeout) {}
  ~SecretServiceKeychain() override { g_object_unref(service_); }

  base::Result<std::string> Get(std::string_view service, std::string_view account) override {
    auto found = search(service, account, true);
    if (!found) return base::Fail(found.error());
    if (!found->items) return base::Fail(NotFound());
    // Several items may match, as the search asks for all of them; the first one answers.
    auto* item = static_cast<SecretItem*>(found->items->data);
    SecretValue* value = secret_item_get_secret(item);
    // The search does not unlock, so a locked item is found but has no readable secret. It is
    // reported as locked, not as kNotFound, so that the caller does not take the item for absent.
    if (secret_item_get_locked(item) || !value) {
      if (value) secret_value_unref(value);
      return base::Fail("Secret Service: the keyring is locked; unlock it and try again");
    }
    gsize length = 0;
    const gchar* data = secret_value_get(value, &length);
    // Built from the explicit length and copied before the unref, because data belongs to the
    // SecretValue.
    std::string out(data, length);
    secret_value_unref(value);
    return out;
  }

  base::Status Set(std::string_view service, std::string_view account,
                   std::string_view value) override {
    // One Deadline spans both the collection lookup and the store, so together they get a single
    // timeout_.
    Deadline deadline(timeout_);
    GError* err = nullptr;
    // Storing into a locked collection, or into none, would bring up a prompt: refused instead.
    SecretCollection* collection = secret_collection_for_alias_sync(
        service_, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, deadline.get(), &err);
    if (!collection) {
      // A null collection has two meanings: with err set the lookup failed, without it no default
      // keyring exists.
      if (err) return base::Fail(FromGError(err, "finding the default keyring"));
      return base::Fail("Secret Service: there is no default keyring to store into");
    }
    const bool locked = secret_collection_get_locked(collection);
    g_object_unref(collection);
    if (locked) return base::Fail("Secret Service: the keyring is locked; unlock it and try again");

    GHashTable* attrs = Attributes(service, account);
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    const std::string label = base::Sprintf("%s: %s", service, account);
    // libsecret updates an item in the collection that has the same attributes, which is how a
    // second Set replaces the text. The label is only for display: service "tavlen" and account
    // "a" give "tavlen: a".
    const gboolean ok =
        secret_service_store_sync(service_, Schema(), attrs, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), secret, deadline.get(), &err);
    secret_value_unref(secret);
    g_hash_table_unref(attrs);
    if (!ok) return base::Fail(FromGError(err, "storing an item"));
    return base::Ok();
  }

  // Removes every match, since a search can find more than one. It stops at the first locked item
  // or failed removal, and those already removed stay removed. The search and each removal get a
  // Deadline of their own, so with two matches the calls can take up to three times timeout_.
  base::Status Delete(std::string_view service, std::string_view account) override {
    auto found = search(service, account, false);
    if (!found) return base::Fail(found.error());
    if (!found->items) return base::Fail(NotFound());
    for (GList* l = found->items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      if (secret_item_get_locked(item)) {
        return base::Fail("Secret Service: the keyring is locked; unlock it and try again");
      }
      Deadline deadline(timeout_);
      GError* err = nullptr;
      if (!secret_item_delete_sync(item, deadline.get(), &err)) {
        return base::Fail(FromGError(err, "removing an item"));
      }
    }
    return base::Ok();
  }

  std::string Name() const override { return "Secret Service"; }

  // Only an error counts as unavailable: a search that finds nothing still shows that the service
  // answered. Secrets are not loaded for this.
  bool Available() override { return static_cast<bool>(search("tavlen", "availability", false)); }

 private:
  base::Result<ItemList> search(std::string_view service, std::string_view account, bool load) {
    Deadline deadline(timeout_);
    GError* err = nullptr;
    GHashTable* attrs = Attributes(service, account);
    ItemList list;
    // No SECRET_SEARCH_UNLOCK: unlocking could prompt.
    list.items = secret_service_search_sync(
        service_, Schema(), attrs,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                       (load ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE)),
        deadline.get(), &err);
    g_hash_table_unref(attrs);
    // The error decides, not the list: a null list without an error is an ordinary empty result,
    // which Get and Delete turn into kNotFound.
    if (err) return base::Fail(FromGError(err, "searching"));
    return list;
  }

  SecretService* service_;
  std::chrono::milliseconds timeout_;
};

// Without an address in the environment or the standard per-user socket, libsecret would try to
// start a bus of its own; there is none to talk to.
bool SessionBusConfigured() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && *runtime && base::Exists(std::string(runtime) + "/bus");
}

}  // namespace

std::unique_ptr<Keychain> NewSecretService(std::chrono::milliseconds timeout) {
  if (!SessionBusConfigured()) return nullptr;
  Deadline deadline(timeout);
  GError* err = nullptr;
  // Opening the session here makes a service that cannot set one up fail now, while the caller can
  // still choose another store. The reference returned passes to the keychain object.
  SecretService* service = secret_service_get_sync(
      static_cast<SecretServiceFlags>(SECRET_SERVICE_OPEN_SESSION), deadline.get(), &err);
  if (!service) {
    if (err) g_error_free(err);
    return nullptr;
  }
  return std::make_unique<SecretServiceKeychain>(service, timeout);
}

}  // namespace tavlen::keychain
