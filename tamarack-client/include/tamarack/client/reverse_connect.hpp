#pragma once
// Opening a TCP connection to a peer from this side (a reverse connection) on a short-lived thread,
// so that the event loop never blocks: the result comes back over a channel and the thread wakes
// the loop once.

#include "tamarack/common/channel.hpp"
#include "tamarack/common/io_error.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tamarack::client {

// An IPv4 or IPv6 socket address, kept as the system's bytes.
struct SocketAddress {
  std::array<unsigned char, 128> storage{};
  std::uint32_t length = 0;
  // "127.0.0.1:8080", "[::1]:8080".
  std::string text() const;
};

// A connected stream socket, closed when the object goes.
class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) noexcept : fd_(fd) {}
  TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();
  int fd() const noexcept { return fd_; }

 private:
  int fd_ = -1;
};

using ReverseConnectResult = std::expected<TcpStream, common::IoError>;

// "HOST:PORT" (an IPv6 host in brackets) to the first address the resolver gives. The network game
// client will carry its own resolver; this is the least the reverse connection needs.
std::expected<SocketAddress, common::IoError> resolve_first_socket_address(std::string_view host_port);

// A non-blocking connect waited on for at most the time-out; the stream is blocking again on success.
ReverseConnectResult connect_with_timeout(const SocketAddress& address, std::chrono::milliseconds timeout);

inline constexpr std::chrono::seconds reverse_connect_timeout{30};

// The reverse-connect thread's body: resolve, connect, send the result (dropped when the receiver
// is gone), then call the waker once when there is one, also after a failed resolve.
void reverse_connect_thread(std::string peer, common::ChannelSender<ReverseConnectResult> sender,
                            std::function<void()> waker);

}  // namespace tamarack::client
