// invoke [--pause-after N] [--resume-after MS] [--cancel-after N] NAME ['JSON-ARGS']
//
// Runs the command NAME with the JSON argument object (default {}) through dispatch_command and the
// process-wide runtime, as the window would. Every event is printed as it arrives, one line
// "event NAME PAYLOAD-JSON"; then the reply as "ok REPLY-JSON" or "err REJECTION-JSON". Exits 0 for a
// success, 1 for a rejection and 2 for a usage error.
//
// Job control, sent from a thread of its own as the window's main thread would:
//   --pause-after N    pause_conversion once N "conversion-progress" events have arrived
//   --resume-after MS  resume_conversion MS milliseconds after the pause was sent (after the start
//                      when no pause is asked for)
//   --cancel-after N   cancel_conversion once N "conversion-progress" events have arrived
// The event that triggers a pause or a cancel is held until the control thread has sent it, so the
// command reaches the job before its next file boundary and a run can be repeated with the same result.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "commands/dispatch.h"
#include "framework/command_args.h"
#include "framework/command_call.h"
#include "framework/runtime.h"

namespace fw = tessary::framework;

namespace {

std::mutex g_out;

void print_line(const std::string& line) {
  std::lock_guard lock(g_out);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Sends control commands through the dispatcher from its own thread, in the order asked.
class Controller {
 public:
  Controller() : thread_([this] { run(); }) {}
  ~Controller() {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  // Queues the command; the future is ready once it has been dispatched (or dropped at the end).
  std::shared_future<void> send(std::string command, std::chrono::milliseconds delay = {}) {
    auto done = std::make_shared<std::promise<void>>();
    std::shared_future<void> f = done->get_future().share();
    {
      std::lock_guard lock(m_);
      queue_.push_back({std::move(command), delay, done});
    }
    cv_.notify_all();
    return f;
  }

 private:
  struct Item {
    std::string command;
    std::chrono::milliseconds delay;
    std::shared_ptr<std::promise<void>> done;
  };
  void run() {
    std::unique_lock lock(m_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !queue_.empty(); });
      if (queue_.empty()) return;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      if (item.delay.count() > 0) {
        // Wait for the delay, or leave early when the tool is ending.
        if (cv_.wait_for(lock, item.delay, [&] { return stop_; })) {
          item.done->set_value();
          break;
        }
      }
      lock.unlock();
      tessary::commands::dispatch_command(fw::CommandCall(item.command, fw::Json::object(), [](fw::CommandReply) {}));
      item.done->set_value();
      lock.lock();
    }
    for (auto& rest : queue_) rest.done->set_value();
    queue_.clear();
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Item> queue_;
  bool stop_ = false;
  std::thread thread_;
};

struct Options {
  std::optional<long> pause_after, resume_after_ms, cancel_after;
  std::string name;
  std::string args = "{}";
};

class PrintingEmitter : public fw::EventEmitter {
 public:
  PrintingEmitter(const Options& options, Controller& control) : options_(options), control_(control) {}

  bool emit(const std::string& name, const std::string& payload_json) override {
    print_line("event " + name + " " + payload_json);
    if (name != "conversion-progress") return true;
    long n;
    {
      std::lock_guard lock(m_);
      n = ++progress_;
    }
    if (options_.pause_after && n == *options_.pause_after) {
      control_.send("pause_conversion").wait();
      if (options_.resume_after_ms)
        control_.send("resume_conversion", std::chrono::milliseconds(*options_.resume_after_ms));
    }
    if (options_.cancel_after && n == *options_.cancel_after) control_.send("cancel_conversion").wait();
    return true;
  }

 private:
  const Options& options_;
  Controller& control_;
  std::mutex m_;
  long progress_ = 0;
};

int usage(const char* why) {
  std::fprintf(stderr,
               "invoke: %s\nusage: invoke [--pause-after N] [--resume-after MS] [--cancel-after N] NAME "
               "['JSON-ARGS']\n",
               why);
  return 2;
}

bool parse_count(const char* text, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end != '\0' || end == text || v < 0) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int i = 1;
  // Options come in pairs: the name, then its value.
  for (; i < argc; i += 2) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) break;
    if (i + 1 >= argc) return usage(("missing value for " + a).c_str());
    long v = 0;
    if (!parse_count(argv[i + 1], v)) return usage(("bad value for " + a).c_str());
    if (a == "--pause-after") {
      options.pause_after = v;
    } else if (a == "--resume-after") {
      options.resume_after_ms = v;
    } else if (a == "--cancel-after") {
      options.cancel_after = v;
    } else {
      return usage(("unknown option " + a).c_str());
    }
  }
  if (i >= argc) return usage("missing command name");
  options.name = argv[i++];
  if (i < argc) options.args = argv[i++];
  if (i < argc) return usage("too many arguments");

  fw::Json args;
  try {
    args = fw::Json::parse(options.args);
  } catch (const std::exception& e) {
    return usage((std::string("arguments are not JSON: ") + e.what()).c_str());
  }

  int status = 0;
  {
    Controller control;
    auto emitter = std::make_shared<PrintingEmitter>(options, control);
    std::promise<fw::CommandReply> replied;
    auto reply = replied.get_future();
    fw::CommandCall call(
        options.name, std::move(args), [&replied](fw::CommandReply r) { replied.set_value(std::move(r)); }, emitter);
    if (options.resume_after_ms && !options.pause_after) {
      control.send("resume_conversion", std::chrono::milliseconds(*options.resume_after_ms));
    }
    if (!tessary::commands::dispatch_command(call)) {
      call.reject_text(fw::command_not_found_text(options.name));  // as the framework answers it
    }
    fw::CommandReply r = reply.get();
    print_line((r.ok ? "ok " : "err ") + r.json);
    status = r.ok ? 0 : 1;
  }
  fw::shutdown_runtime();
  return status;
}
