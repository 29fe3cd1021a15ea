#include "framework/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

using namespace std::chrono_literals;
namespace fw = tessary::framework;

namespace {

// Runs a task on the runtime and waits (bounded) for the value it produces.
template <class T>
T run_task(std::function<fw::Task<T>()> make) {
  auto promise = std::make_shared<std::promise<T>>();
  auto future = promise->get_future();
  fw::spawn_task([promise, make]() -> fw::Task<void> { promise->set_value(co_await make()); });
  EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
  return future.get();
}

}  // namespace

TEST(Runtime, BlockingPoolGivesTheValueOrTheFailureAsText) {
  auto ok = run_task<tessary::Result<int, std::string>>([]() -> fw::Task<tessary::Result<int, std::string>> {
    co_return co_await fw::run_on_blocking_pool([] { return 41 + 1; });
  });
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(*ok, 42);

  auto failed = run_task<tessary::Result<int, std::string>>([]() -> fw::Task<tessary::Result<int, std::string>> {
    co_return co_await fw::run_on_blocking_pool([]() -> int { throw std::runtime_error("broken work"); });
  });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "broken work");
}

TEST(Runtime, BlockingWorkRunsOffTheWorkerThreads) {
  auto ids = run_task<std::pair<std::thread::id, std::thread::id>>(
      []() -> fw::Task<std::pair<std::thread::id, std::thread::id>> {
        auto inner = co_await fw::run_on_blocking_pool([] { return std::this_thread::get_id(); });
        co_return std::make_pair(std::this_thread::get_id(), *inner);
      });
  EXPECT_NE(ids.first, ids.second);
}

TEST(Runtime, SleepingTasksHoldNoWorker) {
  // Far more sleeping tasks than worker threads, each polling a flag on a timer: if a sleep held its
  // thread, the task that sets the flag could never run and the wait below would run out.
  constexpr int kSleepers = 64;
  auto released = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < kSleepers; ++i) {
    fw::spawn_task([released, done]() -> fw::Task<void> {
      while (!released->load()) co_await fw::sleep_for(10ms);
      ++*done;
    });
  }
  fw::spawn_task([released]() -> fw::Task<void> {
    released->store(true);
    co_return;
  });
  for (int i = 0; i < 600 && done->load() < kSleepers; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(done->load(), kSleepers);
}
