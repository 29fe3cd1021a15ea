#pragma once
// The async runtime of the program's commands: a few worker threads that run command tasks as
// coroutines, a separate pool for blocking work, and a timer-based sleep that holds no thread.
//
// GCC 12 can destroy a temporary with a non-trivial destructor twice when the full-expression that
// creates it also holds a co_await (a capturing lambda passed to a coroutine, for example). Create the
// awaitable in a statement of its own and co_await the named object:
//     auto pending = run_on_blocking_pool(std::move(work));
//     auto result = co_await std::move(pending);
//
// The runtime is process-wide and starts itself on first use, so the window layer never has to create
// it. `shutdown_runtime` stops it and joins its threads (it waits for the task that is running on each
// worker); a process that simply exits does not need to call it.

#ifndef ASIO_STANDALONE
#define ASIO_STANDALONE
#endif
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "platform/result.h"

namespace tessary::framework {

template <class T>
using Task = asio::awaitable<T>;

// The executor of the worker threads (started on first use).
asio::any_io_executor worker_executor();
// The executor of the pool for blocking work (started on first use).
asio::thread_pool::executor_type blocking_executor();

// Starts a detached task on the worker threads. The task owns whatever it captured; nobody waits for
// it. An exception that escapes the task is written to standard error and otherwise dropped.
void spawn_task(std::function<Task<void>()> make_task);

// Suspends the calling task for `duration` on a timer; the worker thread serves other tasks meanwhile.
Task<void> sleep_for(std::chrono::steady_clock::duration duration);

// Stops the worker threads and the blocking pool and joins them. Later calls of the functions above
// start a fresh runtime. Call it from a thread that is not one of the runtime's own.
void shutdown_runtime();

namespace detail {
std::string describe_exception(std::exception_ptr e);
}

// Runs `work` on the pool for blocking work and resumes the calling task on its own executor once the
// work has finished, without holding a worker thread while it waits. The join reports a failed task
// (one that threw) as the error text.
template <class F>
Task<Result<std::invoke_result_t<F>, std::string>> run_on_blocking_pool(F work) {
  using T = std::invoke_result_t<F>;
  std::variant<std::monostate, T, std::string> outcome;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&outcome, &work](auto handler) {
        asio::post(blocking_executor(), [&outcome, &work, handler = std::move(handler)]() mutable {
          try {
            outcome.template emplace<1>(work());
          } catch (...) {
            outcome.template emplace<2>(detail::describe_exception(std::current_exception()));
          }
          auto resume_on = asio::get_associated_executor(handler);
          asio::post(resume_on, std::move(handler));
        });
      },
      asio::use_awaitable);
  if (outcome.index() == 1) co_return std::get<1>(std::move(outcome));
  co_return Err(std::get<2>(std::move(outcome)));
}

}  // namespace tessary::framework
