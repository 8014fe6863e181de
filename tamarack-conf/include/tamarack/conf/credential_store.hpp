#pragma once
// Secrets kept in the desktop's per-user credential store (the secret service through libsecret
// on Linux), never in a settings file. Where no store can be reached a secret is simply not kept.

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tamarack/common/environment.hpp"
#include "tamarack/conf/conf_error.hpp"

namespace tamarack::conf {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The secret kept for the service and account, or nothing; an error when the store cannot be
  // asked. Error texts never hold a secret.
  virtual ConfResult<std::optional<std::vector<std::uint8_t>>> lookup(std::string_view service,
                                                                      std::string_view account) = 0;
  virtual ConfResult<void> store(std::string_view service, std::string_view account,
                                 std::span<const std::uint8_t> secret) = 0;
  // Removing an entry that is not there succeeds.
  virtual ConfResult<void> remove(std::string_view service, std::string_view account) = 0;
};

// A store in memory, for tests; `available` false makes every call fail as an unreachable store.
class MemoryCredentialStore final : public CredentialStore {
 public:
  bool available = true;
  std::map<std::pair<std::string, std::string>, std::vector<std::uint8_t>> entries;

  ConfResult<std::optional<std::vector<std::uint8_t>>> lookup(std::string_view service,
                                                              std::string_view account) override;
  ConfResult<void> store(std::string_view service, std::string_view account,
                         std::span<const std::uint8_t> secret) override;
  ConfResult<void> remove(std::string_view service, std::string_view account) override;
};

// The desktop's store. It is asked only when a session bus can be found in `env`
// (DBUS_SESSION_BUS_ADDRESS, or the bus socket in XDG_RUNTIME_DIR), and a call that gets no answer
// within `timeout` is cancelled and fails, so that no caller can hang on it.
std::unique_ptr<CredentialStore> secret_service_store(common::EnvLookup env, std::chrono::milliseconds timeout);

// The process's store: the secret service over the process's environment, 10 s per call.
CredentialStore& system_credential_store();

}  // namespace tamarack::conf
