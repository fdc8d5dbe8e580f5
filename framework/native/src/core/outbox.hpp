// The one ordered queue from native code to the pages: command answers, events and channel
// messages. Any thread pushes; the main thread flushes. Items reach each page in push order: the
// messages of one flush go to a page as one script (`__QUILLBECK_INTERNALS__.deliver([...])`), and
// an answer is handed to WebKit only after every message queued before it has been handed over.
// Each answer also carries, per channel of its call, how many messages were sent on that channel so
// far; the page's runtime holds the answer back until it has received them all, so the order holds
// even though scripts and answers travel through different WebKit paths.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/command.hpp"
#include "quillbeck/framework/json.hpp"

namespace qb::fw::detail {

class Backend;

/// Where one call's answer goes.
struct ReplyTarget {
  std::string command;
  std::uint64_t webview = 0;
  std::uint64_t page = 0;
  std::vector<std::int64_t> channels;              // channel ids passed in the call's arguments
  std::function<void(std::string envelope)> send;  // main thread; hands the answer to the page
};

/// Shared by a call's Responder copies; answers "ended without an answer" if dropped unanswered.
struct ReplyState {
  std::weak_ptr<Outbox> outbox;
  std::shared_ptr<ReplyTarget> target;
  std::atomic<bool> answered{false};
  ~ReplyState();
};

Responder make_responder(std::shared_ptr<Outbox> outbox, std::shared_ptr<ReplyTarget> target);

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  /// `post` schedules a task on the main thread; `eval` runs a script in a page (main thread);
  /// `on_event` sees every event flushed (native listeners), main thread.
  Outbox(std::function<void(std::function<void()>)> post,
         std::function<void(std::uint64_t webview, const std::string& script)> eval,
         std::function<void(const std::string& event, const std::string& payload)> on_event);

  // --- pages (main thread)
  /// A webview committed a new page: forgets the old page's listeners and channels. Returns the
  /// new page's number.
  std::uint64_t page_committed(std::uint64_t webview, std::string label);
  void webview_closed(std::uint64_t webview);
  std::uint64_t current_page(std::uint64_t webview) const;
  /// Listener ids of pages (main thread); false when the page is not current.
  bool add_listener(std::uint64_t webview, std::uint64_t page, const std::string& event, std::int64_t id);
  bool remove_listener(std::uint64_t webview, std::uint64_t page, const std::string& event, std::int64_t id);
  bool has_listener(std::string_view label, std::string_view event) const;

  // --- any thread
  Channel make_channel(std::uint64_t webview, std::uint64_t page, std::int64_t id);
  Status send(const Channel& channel, const Json& message);
  /// `label` empty: every window.
  void emit(std::string label, std::string event, std::string payload_json);
  void answer(const std::shared_ptr<ReplyTarget>& target, bool ok, const Json& value_or_error);

  /// Delivers everything queued (main thread). Called by the scheduled flush; public for tests.
  void flush();
  /// The app is going away: later pushes are dropped, channels report the page gone.
  void close();

 private:
  struct Page {
    std::uint64_t page = 0;
    std::string label;
    std::map<std::string, std::set<std::int64_t>> listeners;
    std::map<std::int64_t, std::int64_t> sent;  // channel id -> messages sent so far
  };
  struct Item {
    enum Kind { ChannelMessage, Event, Answer } kind;
    std::uint64_t webview = 0;
    std::uint64_t page = 0;
    std::string label;  // events: target ("" = all)
    std::string name;   // events
    std::string text;   // channel message / payload JSON; answer envelope
    std::shared_ptr<ReplyTarget> reply;
  };
  void push_locked(Item item);  // mutex held

  std::function<void(std::function<void()>)> post_;
  std::function<void(std::uint64_t, const std::string&)> eval_;
  std::function<void(const std::string&, const std::string&)> on_event_;

  mutable std::mutex mutex_;
  std::map<std::uint64_t, Page> pages_;  // by webview
  std::vector<Item> queue_;
  bool flush_scheduled_ = false;
  bool closed_ = false;
  std::uint64_t next_page_ = 1;
};

}  // namespace qb::fw::detail
