#include "tamarack/client/reverse_connect.hpp"

#include "captured_log.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tamarack::client {
namespace {

// A listening socket on a free loopback port.
struct Listener {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  std::uint16_t port = 0;
  Listener() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t size = sizeof address;
    EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size), 0);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct Attempt {
  ReverseConnectResult result = std::unexpected(common::IoError::unexpected_eof());
  int wakes = 0;
};

Attempt run_attempt(std::string peer) {
  auto [sender, receiver] = common::make_channel<ReverseConnectResult>();
  std::atomic<int> wakes = 0;
  std::thread worker(reverse_connect_thread, std::move(peer), std::move(sender), [&] { ++wakes; });
  worker.join();
  Attempt attempt;
  auto received = receiver.try_receive();
  EXPECT_TRUE(received.has_value());
  if (received) attempt.result = std::move(*received);
  EXPECT_EQ(receiver.try_receive().error(), common::ReceiveError::Closed);  // one result only
  attempt.wakes = wakes;
  return attempt;
}

TEST(ReverseConnect, ConnectsToALoopbackListener) {
  testing::capture_log();
  (void)testing::take_log();
  Listener listener;
  const Attempt attempt = run_attempt("127.0.0.1:" + std::to_string(listener.port));
  ASSERT_TRUE(attempt.result.has_value()) << attempt.result.error().text();
  EXPECT_GE(attempt.result->fd(), 0);
  EXPECT_EQ(attempt.wakes, 1);
  EXPECT_EQ(testing::log_count("net: opening reverse-connect peer to 127.0.0.1:" + std::to_string(listener.port)), 1U);
}

TEST(ReverseConnect, FailuresStillSendAResultAndWakeOnce) {
  Listener closed;
  const std::string refused = "127.0.0.1:" + std::to_string(closed.port);
  closed.close();
  const struct {
    std::string peer;
    std::string error;
  } cases[] = {
      {"no-port-here", "invalid socket address"},
      {"127.0.0.1:", "invalid socket address"},
      {"127.0.0.1:65536", "invalid socket address"},
      {"127.0.0.1:80x", "invalid socket address"},
      {refused, "Connection refused (os error 111)"},
  };
  for (const auto& c : cases) {
    const Attempt attempt = run_attempt(c.peer);
    ASSERT_FALSE(attempt.result.has_value()) << c.peer;
    EXPECT_EQ(attempt.result.error().text(), c.error) << c.peer;
    EXPECT_EQ(attempt.wakes, 1) << c.peer;
  }
}

TEST(ReverseConnect, AnUnresolvableNameSendsTheResolverError) {
  const Attempt attempt = run_attempt("nothing-here.invalid:4000");
  ASSERT_FALSE(attempt.result.has_value());
  EXPECT_TRUE(attempt.result.error().text().starts_with("failed to lookup address information: "))
      << attempt.result.error().text();
  EXPECT_EQ(attempt.wakes, 1);
}

TEST(ReverseConnect, AGoneReceiverDropsTheResultButStillWakes) {
  Listener listener;
  auto [sender, receiver] = common::make_channel<ReverseConnectResult>();
  { auto gone = std::move(receiver); }
  int wakes = 0;
  reverse_connect_thread("127.0.0.1:" + std::to_string(listener.port), std::move(sender), [&] { ++wakes; });
  EXPECT_EQ(wakes, 1);
}

TEST(ReverseConnect, WithoutAWakerTheResultStillArrives) {
  Listener listener;
  auto [sender, receiver] = common::make_channel<ReverseConnectResult>();
  reverse_connect_thread("127.0.0.1:" + std::to_string(listener.port), std::move(sender), nullptr);
  auto received = receiver.try_receive();
  ASSERT_TRUE(received.has_value());
  EXPECT_TRUE(received->has_value());
}

TEST(ReverseConnect, AddressTexts) {
  const struct {
    std::string_view input, text;
  } cases[] = {{"127.0.0.1:8080", "127.0.0.1:8080"}, {"[::1]:9", "[::1]:9"}, {"localhost:0", ""}};
  for (const auto& c : cases) {
    const auto address = resolve_first_socket_address(c.input);
    ASSERT_TRUE(address.has_value()) << c.input;
    if (!c.text.empty()) {
      EXPECT_EQ(address->text(), c.text);
    }
  }
}

}  // namespace
}  // namespace tamarack::client
