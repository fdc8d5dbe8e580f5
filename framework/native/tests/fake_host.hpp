// A host without GTK for the framework's tests: the test thread plays the main thread; pages are
// scripted message senders whose delivered scripts and answers are recorded in one ordered log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app_core.hpp"

namespace qb::fw::testhost {

// One line of the shared record. `text` holds the script for Script, the answer envelope for
// Answer and the error for Refusal, so a test can check the order of scripts and replies together.
struct LogEntry {
  enum Kind { Script, Answer, Refusal } kind;
  std::uint64_t webview = 0;
  std::string text;
};

// Only the task queue is guarded by `mutex`, so `post` may be called from other threads. The tasks
// themselves run on whichever thread calls `pump_until`. Window operations do nothing and return a
// default Status.
class FakeBackend final : public detail::Backend {
 public:
  void post(std::function<void()> task) override {
    {
      std::lock_guard lock(mutex);
      tasks.push_back(std::move(task));
    }
    cv.notify_all();
  }
  Status run(detail::AppCore&, int, char**) override { return {}; }
  void quit(int) override {}
  void eval(std::uint64_t webview, const std::string& script) override {
    // Appended without a lock, so scripts have to be delivered on the thread that pumps and reads
    // the log.
    log.push_back({LogEntry::Script, webview, script});
  }
  std::vector<std::string> labels() const override { return {"main", "other"}; }
  void* native_window(std::string_view) const override { return nullptr; }
  void* native_webview(std::string_view) const override { return nullptr; }
  std::uint64_t webview_id(std::string_view label) const override {
    // These ids match the ones `TestApp::make` passes to `page_loaded`; 0 stands for an unknown
    // label.
    return label == "main" ? 1 : label == "other" ? 2 : 0;
  }
  Status set_background_color(std::string_view, Color) override { return {}; }
  Status start_dragging(std::string_view) override { return {}; }
  Status toggle_maximize(std::string_view) override { return {}; }
  Status set_menu(const Menu&) override { return {}; }

  /// Runs posted tasks on this thread until `done` holds (or a generous bound passes, to fail
  /// instead of hanging).
  void pump_until(const std::function<bool()>& done) {
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
      std::deque<std::function<void()>> batch;
      {
        std::unique_lock lock(mutex);
        // Each wait lasts at most 50 ms, so `done` is checked again even when its condition
        // changes without a task being posted.
        cv.wait_until(lock,
                      std::min(give_up, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)),
                      [&] { return !tasks.empty(); });
        // Taking the whole queue under the lock lets the tasks run unlocked. A task may therefore
        // post again without deadlock, and its new task lands in the next batch.
        batch.swap(tasks);
      }
      for (auto& t : batch) t();
      // The deadline is checked only between batches, so it cannot interrupt a task that never
      // returns.
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "gave up waiting";
        return;
      }
    }
  }

  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  std::vector<LogEntry> log;  // main thread only
};

// `app` keeps the host alive; `core` and `backend` are plain pointers into it and must not be used
// after it is gone.
struct TestApp {
  std::unique_ptr<App> app;
  detail::AppCore* core = nullptr;
  FakeBackend* backend = nullptr;

  static Result<TestApp> make(Context context, std::vector<std::unique_ptr<Plugin>> plugins = {},
                              InvokeHandler handler = {}) {
    auto backend = std::make_unique<FakeBackend>();
    // Taken before the move below, which leaves `backend` empty.
    FakeBackend* raw = backend.get();
    auto app = detail::build_app(std::move(context), std::move(plugins), std::move(handler), {}, {},
                                 RuntimeOptions{}, std::move(backend));
    if (!app) return std::move(app).take_error();
    TestApp t;
    t.app = std::move(app).value();
    t.core = &detail::AppCore::of(*t.app);
    t.backend = raw;
    t.core->page_loaded(1, "main");
    t.core->page_loaded(2, "other");
    return t;
  }

  /// Sends one message as the page's runtime would (with the right token unless told otherwise).
  void send(const Json& message, std::uint64_t webview = 1, bool own_origin = true) {
    detail::Incoming in;
    in.webview = webview;
    in.label = webview == 1 ? "main" : "other";
    in.own_origin = own_origin;
    // A JSON string is sent as its bare text, which lets a test send malformed messages:
    // Json("{oops") arrives as {oops without quotes. Other values are serialised.
    in.text = message.is_string() ? message.get<std::string>() : message.dump();
    // The callbacks capture this copy instead of `this`, so they stay valid if the TestApp is
    // moved.
    FakeBackend* b = backend;
    in.reply = [b, webview](std::string envelope) {
      b->log.push_back({LogEntry::Answer, webview, envelope});
    };
    in.refuse = [b, webview](std::string error) { b->log.push_back({LogEntry::Refusal, webview, error}); };
    core->bridge->receive(std::move(in));
  }

  Json call_message(const std::string& cmd, Json args = Json::object()) const {
    return Json{{"cmd", cmd}, {"args", std::move(args)}, {"token", core->bridge->token()}};
  }

  std::size_t answers() const {
    std::size_t n = 0;
    // The comparison adds 1 for an Answer or a Refusal and 0 for a Script.
    for (auto& e : backend->log) n += e.kind != LogEntry::Script;
    return n;
  }

  /// Calls and waits for the answer; returns the envelope (or {"refused": text}).
  Json call(const std::string& cmd, Json args = Json::object(), std::uint64_t webview = 1) {
    // Counted before sending, because the reply may be logged during `send` itself; counting
    // afterwards would miss it and wait until the deadline.
    std::size_t before = answers();
    send(call_message(cmd, std::move(args)), webview);
    backend->pump_until([&] { return answers() > before; });
    // Searching from the end finds the newest reply. Entries are not matched to a call or webview,
    // so calls must not overlap.
    for (auto it = backend->log.rbegin(); it != backend->log.rend(); ++it) {
      if (it->kind == LogEntry::Answer) return Json::parse(it->text);
      if (it->kind == LogEntry::Refusal) return Json{{"refused", it->text}};
    }
    return nullptr;
  }
};

}  // namespace qb::fw::testhost
