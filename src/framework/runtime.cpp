/*
 * Keeps one process-wide runtime, built under a mutex by whichever call first needs an executor:
 * an io_context run by two to eight threads and kept alive by a work guard while idle, plus a
 * fixed pool for blocking work. shutdown_runtime detaches it under the lock and stops it outside,
 * so the next use builds a fresh one.
 */
#include "framework/runtime.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tessary::framework {
namespace {

constexpr unsigned kBlockingThreads = 8;

unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when unknown; 0 gives 2 workers, 16 gives 8.
  return std::clamp(n, 2u, 8u);
}

struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  asio::thread_pool blocking{kBlockingThreads};
  std::vector<std::thread> workers;

  Runtime() {
    unsigned n = worker_count();
    workers.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers.emplace_back([this] { io.run(); });
  }

  void stop_and_join() {
    // Dropping the guard lets run return once idle, stop makes it return at once, and the workers
    // are joined before the blocking pool.
    guard.reset();
    io.stop();
    for (auto& t : workers) {
      if (t.joinable()) t.join();
    }
    blocking.stop();
    blocking.join();
  }
};

std::mutex g_mutex;
// Deliberately never destroyed at exit: a process that ends while a task runs must not wait for it
// in a static destructor.
Runtime* g_runtime = nullptr;

Runtime& runtime() {
  std::lock_guard lock(g_mutex);
  if (!g_runtime) g_runtime = new Runtime();
  return *g_runtime;
}

}  // namespace

asio::any_io_executor worker_executor() { return runtime().io.get_executor(); }

asio::thread_pool::executor_type blocking_executor() { return runtime().blocking.get_executor(); }

std::string detail::describe_exception(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (...) {
    return "unknown exception";
  }
}

void spawn_task(std::function<Task<void>()> make_task) {
  asio::co_spawn(
      worker_executor(),
      [make_task = std::move(make_task)]() -> Task<void> { co_await make_task(); },
      [](std::exception_ptr e) {
        if (e) std::fprintf(stderr, "task failed: %s\n", detail::describe_exception(e).c_str());
      });
}

Task<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

void shutdown_runtime() {
  Runtime* r = nullptr;
  {
    std::lock_guard lock(g_mutex);
    r = g_runtime;
    g_runtime = nullptr;
  }
  // The join happens outside the lock, so a task that asks for an executor meanwhile is not
  // blocked on g_mutex while its own worker is being joined; a second call finds null and returns.
  if (!r) return;
  r->stop_and_join();
  delete r;
}

}  // namespace tessary::framework
