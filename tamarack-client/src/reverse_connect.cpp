#include "tamarack/client/reverse_connect.hpp"

#include "tamarack/common/log.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace tamarack::client {
namespace {

constexpr std::string_view kNetLog = "tamarack_client::net";

common::IoError invalid_address() {
  return common::IoError::custom(common::IoError::Kind::InvalidInput, "invalid socket address");
}

}  // namespace

std::string SocketAddress::text() const {
  char host[INET6_ADDRSTRLEN] = {};
  sockaddr_storage address{};
  std::memcpy(&address, storage.data(), std::min<std::size_t>(length, sizeof address));
  if (address.ss_family == AF_INET) {
    sockaddr_in v4{};
    std::memcpy(&v4, &address, sizeof v4);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    return fmt::format("{}:{}", host, ntohs(v4.sin_port));
  }
  if (address.ss_family == AF_INET6) {
    sockaddr_in6 v6{};
    std::memcpy(&v6, &address, sizeof v6);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return fmt::format("[{}]:{}", host, ntohs(v6.sin6_port));
  }
  return "(unknown address)";
}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpStream::~TcpStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<SocketAddress, common::IoError> resolve_first_socket_address(std::string_view host_port) {
  const std::size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return std::unexpected(invalid_address());
  std::string_view host = host_port.substr(0, colon);
  const std::string_view port_text = host_port.substr(colon + 1);
  unsigned port = 0;
  if (port_text.empty() || port_text.size() > 5) return std::unexpected(invalid_address());
  for (const char ch : port_text) {
    if (ch < '0' || ch > '9') return std::unexpected(invalid_address());
    port = port * 10 + static_cast<unsigned>(ch - '0');
  }
  if (port > 65535) return std::unexpected(invalid_address());
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string host_text(host);
  const std::string port_string(port_text);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host_text.c_str(), port_string.c_str(), &hints, &found);
  if (status != 0) {
    if (status == EAI_SYSTEM) return std::unexpected(common::IoError::last_os_error());
    return std::unexpected(common::IoError::custom(
        common::IoError::Kind::Other, fmt::format("failed to lookup address information: {}", ::gai_strerror(status))));
  }
  SocketAddress address;
  bool have = false;
  for (const addrinfo* entry = found; entry != nullptr && !have; entry = entry->ai_next) {
    if (entry->ai_addrlen <= address.storage.size() && (entry->ai_family == AF_INET || entry->ai_family == AF_INET6)) {
      std::memcpy(address.storage.data(), entry->ai_addr, entry->ai_addrlen);
      address.length = static_cast<std::uint32_t>(entry->ai_addrlen);
      have = true;
    }
  }
  ::freeaddrinfo(found);
  if (!have) {
    return std::unexpected(
        common::IoError::custom(common::IoError::Kind::InvalidInput, "could not resolve to any addresses"));
  }
  return address;
}

ReverseConnectResult connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout) {
  sockaddr_storage target{};
  std::memcpy(&target, address.storage.data(), std::min<std::size_t>(address.length, sizeof target));
  const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return std::unexpected(common::IoError::last_os_error());
  TcpStream stream(fd);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&target), address.length) != 0) {
    if (errno != EINPROGRESS) return std::unexpected(common::IoError::last_os_error());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return std::unexpected(common::IoError::custom(common::IoError::Kind::Other, "connection timed out"));
      }
      pollfd waiting{fd, POLLOUT, 0};
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30)));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(common::IoError::last_os_error());
      }
      if (ready == 0) continue;
      int failure = 0;
      socklen_t failure_size = sizeof failure;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &failure_size) != 0) {
        return std::unexpected(common::IoError::last_os_error());
      }
      if (failure != 0) return std::unexpected(common::IoError::from_os(failure));
      break;
    }
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(common::IoError::last_os_error());
  }
  return stream;
}

void reverse_connect_thread(std::string peer, common::ChannelSender<ReverseConnectResult> sender,
                            std::function<void()> waker) {
  ReverseConnectResult result = [&]() -> ReverseConnectResult {
    auto address = resolve_first_socket_address(peer);
    if (!address) return std::unexpected(address.error());
    common::log::info(kNetLog, "net: opening reverse-connect peer to {}", address->text());
    return connect_with_timeout(*address, reverse_connect_timeout);
  }();
  (void)sender.send(std::move(result));
  if (waker) waker();
}

}  // namespace tamarack::client
