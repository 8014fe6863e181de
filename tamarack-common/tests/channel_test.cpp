#include "tamarack/common/channel.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tamarack::common {
namespace {

TEST(Channel, ValuesArriveInOrderAndStayAfterTheSenderIsGone) {
  auto [sender, receiver] = make_channel<std::string>();
  EXPECT_TRUE(sender.send("a"));
  EXPECT_TRUE(sender.send("b"));
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.receive(), "a");
  EXPECT_EQ(receiver.try_receive(), "b");
  EXPECT_EQ(receiver.receive(), std::unexpected(ReceiveError::Closed));
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Closed));
}

TEST(Channel, NonBlockingReceiveTellsEmptyFromClosed) {
  auto [sender, receiver] = make_channel<int>();
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Empty));
  { auto gone = std::move(sender); }
  EXPECT_EQ(receiver.try_receive(), std::unexpected(ReceiveError::Closed));
}

TEST(Channel, SendFailsOnceTheReceiverIsGoneAndDropsWhatWasQueued) {
  auto [sender, receiver] = make_channel<std::shared_ptr<int>>();
  auto value = std::make_shared<int>(7);
  EXPECT_TRUE(sender.send(value));
  EXPECT_EQ(value.use_count(), 2);
  { auto gone = std::move(receiver); }
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(sender.send(value));
}

TEST(Channel, BlockingReceiveWakesForAValueAndForTheSenderLeaving) {
  auto [sender, receiver] = make_channel<int>();
  std::thread worker([s = std::move(sender)]() mutable {
    for (int i = 0; i < 100; ++i) s.send(i);
  });
  std::vector<int> got;
  while (auto v = receiver.receive()) got.push_back(*v);
  worker.join();
  ASSERT_EQ(got.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)], i);
}

TEST(Channel, ADefaultEndIsClosed) {
  ChannelReceiver<int> receiver;
  ChannelSender<int> sender;
  EXPECT_EQ(receiver.receive(), std::unexpected(ReceiveError::Closed));
  EXPECT_FALSE(sender.send(1));
}

}  // namespace
}  // namespace tamarack::common
