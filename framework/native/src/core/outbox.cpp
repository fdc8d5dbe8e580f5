/*
 * Turns results produced on any thread into scripts and replies for web pages. Pushing appends to
 * one queue under the mutex, and the first push after a flush posts one main-thread task; that
 * task swaps the queue out, copies the page table and then makes its callbacks with the lock
 * released. A page is known by its webview id plus a page number, so a channel message or listener
 * change that names a replaced page is refused or dropped. Send counts live with the page and are
 * copied into answers, so counting and queueing must stay under the same lock.
 */
#include "core/outbox.hpp"

namespace qb::fw::detail {

// Testing and setting the flag in one atomic step means a call already marked as answered gets no
// second envelope from here.
ReplyState::~ReplyState() {
  if (answered.exchange(true)) return;
  // The outbox is held weakly: if it is already gone, the call ends silently instead of keeping
  // the queue alive.
  if (auto box = outbox.lock())
    box->answer(target, false, "invoke " + target->command + ": the command ended without an answer");
}

Responder make_responder(std::shared_ptr<Outbox> outbox, std::shared_ptr<ReplyTarget> target) {
  auto state = std::make_shared<ReplyState>();
  state->outbox = outbox;
  state->target = std::move(target);
  return Responder(std::move(state));
}

Outbox::Outbox(std::function<void(std::function<void()>)> post,
               std::function<void(std::uint64_t, const std::string&)> eval,
               std::function<void(const std::string&, const std::string&)> on_event)
    : post_(std::move(post)), eval_(std::move(eval)), on_event_(std::move(on_event)) {}

// One counter serves all webviews and starts at 1, so 0 stays free to mean "no page". Two webviews
// committing in turn get 1 and 2; when the first loads again it gets 3, with empty listeners and
// send counts.
std::uint64_t Outbox::page_committed(std::uint64_t webview, std::string label) {
  std::lock_guard lock(mutex_);
  Page& p = pages_[webview];
  p = Page{};
  p.page = next_page_++;
  p.label = std::move(label);
  return p.page;
}

void Outbox::webview_closed(std::uint64_t webview) {
  std::lock_guard lock(mutex_);
  pages_.erase(webview);
}

// Gives 0 for a webview that has not committed a page or was closed.
std::uint64_t Outbox::current_page(std::uint64_t webview) const {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(webview);
  return it == pages_.end() ? 0 : it->second.page;
}

// Ids are kept in a set, so adding the same id twice succeeds both times but stores it once and
// delivers events to it once.
bool Outbox::add_listener(std::uint64_t webview, std::uint64_t page, const std::string& event,
                          std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(webview);
  if (it == pages_.end() || it->second.page != page) return false;
  it->second.listeners[event].insert(id);
  return true;
}

bool Outbox::remove_listener(std::uint64_t webview, std::uint64_t page, const std::string& event,
                             std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto it = pages_.find(webview);
  if (it == pages_.end() || it->second.page != page) return false;
  auto l = it->second.listeners.find(event);
  if (l == it->second.listeners.end()) return false;
  bool removed = l->second.erase(id) > 0;
  // The event's entry goes with its last id, so names nobody listens to do not pile up in the map.
  if (l->second.empty()) it->second.listeners.erase(l);
  return removed;
}

// Pages are keyed by webview, so the label needs a scan. A matching page without listeners does
// not end it, since another page may carry the same label.
bool Outbox::has_listener(std::string_view label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  for (const auto& [_, p] : pages_) {
    if (p.label != label) continue;
    auto l = p.listeners.find(std::string(event));
    if (l != p.listeners.end() && !l->second.empty()) return true;
  }
  return false;
}

// Needs the Outbox to be owned by a shared_ptr, or shared_from_this throws. The page number is
// fixed here but not checked; a stale one shows up when send compares it.
Channel Outbox::make_channel(std::uint64_t webview, std::uint64_t page, std::int64_t id) {
  Channel c;
  c.outbox_ = shared_from_this();
  c.webview_ = webview;
  c.page_ = page;
  c.id_ = id;
  return c;
}

Status Outbox::send(const Channel& channel, const Json& message) {
  // Serialised before the lock: the JSON text is the costly part.
  std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard lock(mutex_);
  auto it = pages_.find(channel.webview_);
  if (it == pages_.end() || it->second.page != channel.page_)
    return fail("channel " + std::to_string(channel.id_), "the page that created it is gone");
  // Counted in the same critical section as the push, so an answer built later includes this
  // message in its total.
  it->second.sent[channel.id_]++;
  // The channel id travels as text in the name field and is written into the script unquoted:
  // channel 7 gives [0,7,message].
  push_locked(Item{Item::ChannelMessage,
                   channel.webview_,
                   channel.page_,
                   {},
                   std::to_string(channel.id_),
                   std::move(text),
                   nullptr});
  return {};
}

// The payload is pasted into the script as it stands, so it must already be valid JSON. Webview
// and page are 0 because flush picks the targets by label.
void Outbox::emit(std::string label, std::string event, std::string payload_json) {
  std::lock_guard lock(mutex_);
  push_locked(Item{Item::Event, 0, 0, std::move(label), std::move(event), std::move(payload_json), nullptr});
}

// Builds {"ok":value} or {"err":value}. A call whose channel 7 has sent three messages also gets
// "ch":{"7":3}. Bytes that are not valid UTF-8 are replaced during serialisation, where the
// default handler would throw.
void Outbox::answer(const std::shared_ptr<ReplyTarget>& target, bool ok, const Json& value_or_error) {
  Json envelope = Json::object();
  envelope[ok ? "ok" : "err"] = value_or_error;
  std::lock_guard lock(mutex_);
  if (!target->channels.empty()) {
    // How many messages each of the call's channels carried before this answer.
    Json counts = Json::object();
    auto it = pages_.find(target->webview);
    for (std::int64_t id : target->channels) {
      // Stays 0 when the channel sent nothing or the call's page has been replaced.
      std::int64_t n = 0;
      if (it != pages_.end() && it->second.page == target->page) {
        auto s = it->second.sent.find(id);
        if (s != it->second.sent.end()) n = s->second;
      }
      counts[std::to_string(id)] = n;
    }
    envelope["ch"] = std::move(counts);
  }
  push_locked(Item{Item::Answer,
                   target->webview,
                   target->page,
                   {},
                   {},
                   envelope.dump(-1, ' ', false, Json::error_handler_t::replace),
                   target});
}

// Queued items, answers included, are discarded unsent. A flush already posted then finds an empty
// queue and does nothing.
void Outbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pages_.clear();
  queue_.clear();
}

// A burst costs one post: ten pushes before the main thread gets round to it share a single flush.
// The mutex is held while post_ runs, so post_ must only schedule the task; running it on the spot
// would lock the same mutex again.
void Outbox::push_locked(Item item) {
  if (closed_) return;
  queue_.push_back(std::move(item));
  if (!flush_scheduled_) {
    flush_scheduled_ = true;
    std::weak_ptr<Outbox> weak = weak_from_this();
    post_([weak] {
      if (auto self = weak.lock()) self->flush();
    });
  }
}

void Outbox::flush() {
  std::vector<Item> items;
  struct Target {
    std::uint64_t webview;
    std::uint64_t page;
    std::string label;
    std::map<std::string, std::set<std::int64_t>> listeners;
  };
  std::vector<Target> targets;
  {
    std::lock_guard lock(mutex_);
    items.swap(queue_);
    // Cleared together with the swap, so a push that comes after it schedules a new flush and its
    // item is not stranded.
    flush_scheduled_ = false;
    // Delivery works from this copy, so callbacks may change pages and listeners freely; a
    // listener added from now on misses the events of this flush.
    for (const auto& [id, p] : pages_) targets.push_back({id, p.page, p.label, p.listeners});
  }
  // Batches per webview, in queue order; an answer first sends what is batched before it.
  std::map<std::uint64_t, std::string> batches;
  auto send_batches = [&] {
    // Clearing the text but keeping the entry lets this run several times within one flush. The &&
    // in the script makes it a no-op in a page without the runtime object.
    for (auto& [webview, batch] : batches) {
      if (batch.empty()) continue;
      std::string script = "window.__QUILLBECK_INTERNALS__&&window.__QUILLBECK_INTERNALS__.deliver([";
      script += batch;
      script += "])";
      eval_(webview, script);
      batch.clear();
    }
  };
  auto current = [&](std::uint64_t webview, std::uint64_t page) {
    for (const auto& t : targets)
      if (t.webview == webview) return t.page == page;
    return false;
  };
  for (Item& item : items) {
    switch (item.kind) {
      case Item::ChannelMessage: {
        if (!current(item.webview, item.page)) break;
        std::string& b = batches[item.webview];
        if (!b.empty()) b += ',';
        b += "[0,";
        b += item.name;
        b += ',';
        b += item.text;
        b += ']';
        break;
      }
      // Listeners of one page share one entry: event "saved" with ids 3 and 5 becomes
      // [1,"saved",[3,5],payload].
      case Item::Event: {
        for (const auto& t : targets) {
          if (!item.label.empty() && t.label != item.label) continue;
          auto l = t.listeners.find(item.name);
          if (l == t.listeners.end() || l->second.empty()) continue;
          std::string& b = batches[t.webview];
          if (!b.empty()) b += ',';
          b += "[1,";
          b += Json(item.name).dump();
          b += ",[";
          bool first = true;
          for (std::int64_t id : l->second) {
            if (!first) b += ',';
            first = false;
            b += std::to_string(id);
          }
          b += "],";
          b += item.text;
          b += ']';
        }
        // Called even when no page listens, and before the script holding this event has been
        // evaluated.
        if (on_event_) on_event_(item.name, item.text);
        break;
      }
      case Item::Answer:
        // Sends the batches of all webviews, not just the one being answered.
        send_batches();
        if (item.reply && item.reply->send) item.reply->send(std::move(item.text));
        break;
    }
  }
  send_batches();
}

}  // namespace qb::fw::detail
