// Start-up and shutdown: the extensions, the setup hook and the command handler are registered, the
// context is built on a thread of its own with an 8 MiB stack, and the main thread runs the event loop.

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "commands/conversion_control.h"
#include "commands/dispatch.h"
#include "lib/app.h"

namespace tessary::lib {

using namespace tessary::framework;

void fatal_exit(std::string_view message) {
  std::fflush(stdout);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  _exit(CONTEXT_PANIC_EXIT_CODE);
}

Context context_thread_body() { return build_generated_context(); }

namespace {

struct ContextJob {
  const std::function<Context()>* body;
  std::optional<Context> result;
};

void* context_trampoline(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->result = (*job->body)();
  } catch (...) {
    job->result.reset();
  }
  return nullptr;
}

[[noreturn]] void thread_failure(int code) {
  fatal_exit(std::string("unable to create thread with 8MiB stack: ") + std::strerror(code));
}

}  // namespace

Context build_context_on_thread(std::size_t stack_size, const std::function<Context()>& body) {
  ContextJob job{&body, std::nullopt};
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) thread_failure(rc);
  if (int rc = pthread_attr_setstacksize(&attr, stack_size); rc != 0) thread_failure(rc);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_trampoline, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) thread_failure(rc);
  pthread_setname_np(thread, std::string(CONTEXT_THREAD_NAME).c_str());
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", std::string(CONTEXT_FAILED_MESSAGE).c_str());
    std::fflush(stderr);
    _exit(CONTEXT_PANIC_EXIT_CODE);
  }
  return std::move(*job.result);
}

Status<std::string> setup_hook(AppHandle&) { return Ok; }

AutomationOptions automation_options(int argc, char** argv) {
  AutomationOptions options;
  options.enabled = true;
  const std::string prefix = "--dialog-answers=";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind(prefix, 0) != 0) continue;
    Json list = Json::parse(arg.substr(prefix.size()), nullptr, false);
    if (!list.is_array()) fatal_exit("--dialog-answers expects a JSON list");
    for (auto& answer : list) options.dialog_answers.push_back(answer);
  }
  return options;
}

void run(AutomationOptions automation) {
  Builder builder;
  builder.plugin(dialog_extension());
  builder.plugin(shell_extension());
  builder.plugin(fs_extension());
  builder.setup(setup_hook);
  builder.invoke_handler([](CommandCall call) { return commands::dispatch_command(std::move(call)); });
  builder.automation(std::move(automation));
  // A page that is lost mid-run (its web process ended) cancels its job as its cancel button would; the
  // new page is loaded once the job has finished its current file.
  builder.on_page_lost({[] { commands::cancel_conversion(); }, [] { return commands::IS_CONVERTING.load() != 0; }});

  Context context = build_context_on_thread(CONTEXT_THREAD_STACK_SIZE, context_thread_body);

  Result<Application, std::string> app = builder.build(std::move(context));
  if (!app) fatal_exit(std::string(RUN_FAILED_MESSAGE) + ": " + app.error());
  app->run();
}

void app_main(AutomationOptions automation) { run(std::move(automation)); }

}  // namespace tessary::lib
