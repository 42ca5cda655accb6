#include "base/thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "base/background.hpp"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundTest, JoinWaitsForEveryThreadIncludingOnesStartedMeanwhile) {
  JoinBackground();
  std::atomic<int> ran{0};
  StartBackground("bg-outer", [&ran] {
    std::this_thread::sleep_for(50ms);
    StartBackground("bg-inner", [&ran] {
      std::this_thread::sleep_for(50ms);
      ++ran;
    });
    ++ran;
  });
  EXPECT_EQ(JoinBackground(), 2u);
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(BackgroundThreads(), 0u);
}

TEST(BackgroundTest, FinishedThreadsAreReapedAndDropWhatTheyHeld) {
  JoinBackground();
  auto held = std::make_shared<int>(1);
  std::weak_ptr<int> watch = held;
  StartBackground("bg-quick", [held = std::move(held)] {});
  auto end = std::chrono::steady_clock::now() + 5s;
  while (!watch.expired() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(watch.expired());  // released by the thread, before anyone joins it
  std::this_thread::sleep_for(20ms);
  StartBackground("bg-next", [] {});
  EXPECT_LE(BackgroundThreads(), 1u);  // the finished one was joined by the start
  JoinBackground();
}

// Quit cancels then joins: a job waiting on the shared context ends at the cancel, so does one
// that asks for the context only after the cancel, and after the join jobs get a live one again.
TEST(BackgroundTest, CancelEndsEveryJobUntilTheJoin) {
  JoinBackground();
  std::atomic<int> ended{0};
  const Context early = BackgroundContext().WithCancel();
  StartBackground("bg-wait", [early, &ended] {
    early.WaitFor(std::chrono::hours(1));
    ++ended;
  });
  std::atomic<bool> go{false};
  StartBackground("bg-late", [&go, &ended] {
    while (!go.load()) std::this_thread::yield();
    BackgroundContext().WithCancel().WaitFor(std::chrono::hours(1));
    ++ended;
  });
  CancelBackground();
  go = true;
  EXPECT_EQ(JoinBackground(), 2u);
  EXPECT_EQ(ended.load(), 2);
  EXPECT_TRUE(early.Done());
  EXPECT_FALSE(BackgroundContext().Done());
}

}  // namespace
}  // namespace base
