#include "tamarack/conf/credential_store.hpp"

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "tamarack/common/hex_text.hpp"
#include "tamarack/common/sha256.hpp"

#if defined(__linux__)
#include <libsecret/secret.h>
#endif

namespace tamarack::conf {
namespace fs = std::filesystem;

ConfResult<std::optional<std::vector<std::uint8_t>>> MemoryCredentialStore::lookup(std::string_view service,
                                                                                   std::string_view account) {
  if (!available) return std::unexpected(ConfError::credential_store("the credential store is not available"));
  const auto it = entries.find({std::string(service), std::string(account)});
  if (it == entries.end()) return std::nullopt;
  return it->second;
}

ConfResult<void> MemoryCredentialStore::store(std::string_view service, std::string_view account,
                                              std::span<const std::uint8_t> secret) {
  if (!available) return std::unexpected(ConfError::credential_store("the credential store is not available"));
  entries[{std::string(service), std::string(account)}].assign(secret.begin(), secret.end());
  return {};
}

ConfResult<void> MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  if (!available) return std::unexpected(ConfError::credential_store("the credential store is not available"));
  entries.erase({std::string(service), std::string(account)});
  return {};
}

namespace {

// A store that no call can reach.
class NoCredentialStore final : public CredentialStore {
 public:
  explicit NoCredentialStore(std::string reason) : reason_(std::move(reason)) {}
  ConfResult<std::optional<std::vector<std::uint8_t>>> lookup(std::string_view, std::string_view) override {
    return std::unexpected(ConfError::credential_store(reason_));
  }
  ConfResult<void> store(std::string_view, std::string_view, std::span<const std::uint8_t>) override {
    return std::unexpected(ConfError::credential_store(reason_));
  }
  ConfResult<void> remove(std::string_view, std::string_view) override {
    return std::unexpected(ConfError::credential_store(reason_));
  }

 private:
  std::string reason_;
};

#if defined(__linux__)

bool session_bus_known(const common::EnvLookup& env) {
  if (common::non_empty_env(env, "DBUS_SESSION_BUS_ADDRESS")) return true;
  const auto runtime = common::non_empty_env(env, "XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && fs::is_socket(fs::path(*runtime) / "bus", ec);
}

const SecretSchema& password_schema() {
  static const SecretSchema schema = {"org.tamarack.Password",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return schema;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return "the credential store failed: " + text;
}

// Runs one libsecret call on a thread of its own; past the timeout the call is cancelled and the
// caller goes on without waiting for it.
template <class T>
ConfResult<T> with_timeout(std::chrono::milliseconds timeout, std::function<ConfResult<T>(GCancellable*)> call) {
  struct Shared {
    std::mutex lock;
    std::condition_variable done;
    std::optional<ConfResult<T>> result;
    GCancellable* cancellable = g_cancellable_new();
    ~Shared() { g_object_unref(cancellable); }
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, call = std::move(call)] {
    auto result = call(shared->cancellable);
    std::lock_guard guard(shared->lock);
    shared->result = std::move(result);
    shared->done.notify_all();
  }).detach();
  std::unique_lock guard(shared->lock);
  if (!shared->done.wait_for(guard, timeout, [&] { return shared->result.has_value(); })) {
    g_cancellable_cancel(shared->cancellable);
    return std::unexpected(ConfError::credential_store("the credential store did not answer in time"));
  }
  return std::move(*shared->result);
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::chrono::milliseconds timeout) : timeout_(timeout) {}

  ConfResult<std::optional<std::vector<std::uint8_t>>> lookup(std::string_view service,
                                                              std::string_view account) override {
    using Result = std::optional<std::vector<std::uint8_t>>;
    return with_timeout<Result>(
        timeout_,
        [s = std::string(service), a = std::string(account)](GCancellable* cancellable) -> ConfResult<Result> {
          GError* error = nullptr;
          gchar* hex = secret_password_lookup_sync(&password_schema(), cancellable, &error, "service", s.c_str(),
                                                   "account", a.c_str(), nullptr);
          if (error) return std::unexpected(ConfError::credential_store(take_error(error)));
          if (!hex) return Result();
          auto bytes = common::decode_hex(hex);
          secret_password_free(hex);
          if (!bytes) return std::unexpected(ConfError::credential_store("the credential store holds a damaged entry"));
          return Result(std::move(*bytes));
        });
  }

  ConfResult<void> store(std::string_view service, std::string_view account,
                         std::span<const std::uint8_t> secret) override {
    const std::string label = fmt::format("Tamarack: {}", service);
    return with_timeout<void>(
        timeout_,
        [s = std::string(service), a = std::string(account), label,
         hex = common::hex_lower(secret)](GCancellable* cancellable) -> ConfResult<void> {
          GError* error = nullptr;
          secret_password_store_sync(&password_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), hex.c_str(),
                                     cancellable, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
          if (error) return std::unexpected(ConfError::credential_store(take_error(error)));
          return {};
        });
  }

  ConfResult<void> remove(std::string_view service, std::string_view account) override {
    return with_timeout<void>(
        timeout_, [s = std::string(service), a = std::string(account)](GCancellable* cancellable) -> ConfResult<void> {
          GError* error = nullptr;
          secret_password_clear_sync(&password_schema(), cancellable, &error, "service", s.c_str(), "account",
                                     a.c_str(), nullptr);
          if (error) return std::unexpected(ConfError::credential_store(take_error(error)));
          return {};
        });
  }

 private:
  std::chrono::milliseconds timeout_;
};

#endif

}  // namespace

std::unique_ptr<CredentialStore> secret_service_store(common::EnvLookup env, std::chrono::milliseconds timeout) {
#if defined(__linux__)
  if (!session_bus_known(env)) {
    return std::make_unique<NoCredentialStore>("the credential store is not available: no session bus");
  }
  return std::make_unique<SecretServiceStore>(timeout);
#else
  (void)env;
  (void)timeout;
  return std::make_unique<NoCredentialStore>("the credential store is not available on this system");
#endif
}

CredentialStore& system_credential_store() {
  static const std::unique_ptr<CredentialStore> store =
      secret_service_store(common::process_env(), std::chrono::seconds(10));
  return *store;
}

}  // namespace tamarack::conf
