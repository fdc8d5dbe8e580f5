// OAuth loopback redirects: `oauth.start` listens on 127.0.0.1 (a given port list, else any free
// port) and answers the port; each request that arrives there is answered with a short page and
// reported to the page as the event "oauth://url" with the full redirect URL
// ("http://127.0.0.1:<port>/<path and query>"). `oauth.cancel {port}` stops the listener.
#include <asio.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace {

using asio::ip::tcp;
using fw::ArgType;
using fw::Json;

// Runs small HTTP listeners on the loopback address and turns the redirects that reach them into
// app events. The start command binds a port, records the listener in a map guarded by a mutex,
// and posts the first accept to the listener's strand. From then on each accepted connection
// issues the next accept, and the pending handlers hold the listener through shared pointers.
// Cancel removes the map entry and closes the acceptor on that same strand, which ends the chain.
constexpr const char* kDefaultPage =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Quillbeck</title></head>"
    "<body><p>You can close this window and return to the app.</p></body></html>";

// Must be owned by a shared_ptr before accept or serve is called, as both use shared_from_this.
// The app is held by reference and has to outlive the listener. The port is filled in before the
// first accept is posted, so handlers read it without a lock.
struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& io, fw::App& app, std::string page)
      : strand(asio::make_strand(io)), acceptor(strand), app(app), page(std::move(page)) {}
  // Accepting and closing happen on one strand: the acceptor is never used from two threads at once.
  asio::strand<asio::io_context::executor_type> strand;
  tcp::acceptor acceptor;
  fw::App& app;
  std::string page;
  unsigned short port = 0;

  void accept() {
    // The captured self keeps the listener alive until this handler has run, even after cancel has
    // dropped it from the map.
    acceptor.async_accept([self = shared_from_this()](const asio::error_code& ec, tcp::socket socket) {
      if (ec) return;  // closed by cancel
      self->serve(std::make_shared<tcp::socket>(std::move(socket)));
      // serve only starts a read, so a slow client does not hold up the next connection.
      self->accept();
    });
  }

  void serve(std::shared_ptr<tcp::socket> socket) {
    // Caps the request head at 16384 bytes. If no blank line arrives within that, the read fails
    // and the connection ends without a reply.
    auto buffer = std::make_shared<asio::streambuf>(16384);
    asio::async_read_until(
        *socket, *buffer, "\r\n\r\n",
        [self = shared_from_this(), socket, buffer](const asio::error_code& ec, std::size_t) {
          if (ec) return;
          std::string head(asio::buffers_begin(buffer->data()), asio::buffers_end(buffer->data()));
          std::string line = head.substr(0, head.find("\r\n"));
          // "GET /path?query HTTP/1.1"
          std::size_t a = line.find(' '), b = line.rfind(' ');
          // For "GET /cb?code=1 HTTP/1.1" a is 3 and b is 14, which gives the ten characters
          // "/cb?code=1". A line with fewer than two spaces gives an empty target and so a 404.
          std::string target = a != std::string::npos && b > a ? line.substr(a + 1, b - a - 1) : "";
          // Browsers ask for the icon on their own, so that request must not reach the page as a
          // redirect.
          bool report = !target.empty() && target[0] == '/' && target != "/favicon.ico";
          if (report) (void)self->app.emit("oauth://url", Json("http://127.0.0.1:" + std::to_string(self->port) + target));
          std::string body = report ? self->page : "";
          // async_write does not copy the bytes, so the string is shared with the completion
          // handler to outlast the write.
          auto reply = std::make_shared<std::string>(
              std::string(report ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n") +
              "Content-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body);
          asio::async_write(*socket, asio::buffer(*reply), [socket, reply](const asio::error_code&, std::size_t) {
            asio::error_code ignored;
            socket->shutdown(tcp::socket::shutdown_both, ignored);
          });
        });
  }
};

// The commands capture this, so the plugin must live as long as they can be called.
class OauthPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "oauth"; }
  Status build(fw::PluginContext& context) override {
    Status s = context.command({.name = "start",
                                .args = {{"ports", ArgType::Array, true}, {"response", ArgType::String, true}},
                                .runs = fw::Runs::Async,
                                .run = [this](fw::Call& call) -> Result<Json> { return start(call); }});
    if (!s) return s;
    return context.command({.name = "cancel",
                            .args = {{"port", ArgType::Integer}},
                            .runs = fw::Runs::Async,
                            .run = [this](fw::Call& call) -> Result<Json> {
                              std::shared_ptr<Listener> l;
                              {
                                std::lock_guard lock(mutex_);
                                auto it = listeners_.find(static_cast<unsigned short>(call.args.integer("port")));
                                if (it == listeners_.end()) return fail("oauth.cancel", "no listener on that port");
                                l = it->second;
                                listeners_.erase(it);
                              }
                              // Closing makes the pending accept finish with an error. The port is
                              // freed only when this has run, which may be after the command has
                              // answered.
                              asio::post(l->acceptor.get_executor(), [l] {
                                asio::error_code ignored;
                                l->acceptor.close(ignored);
                              });
                              return Json(nullptr);
                            }});
  }

 private:
  Result<Json> start(fw::Call& call) {
    std::vector<unsigned short> ports;
    if (call.args.has("ports"))
      for (const Json& p : call.args.json("ports")) {
        // The whole list is checked before a socket is opened, so one bad entry fails the command
        // with nothing to undo.
        if (!p.is_number_integer() || p.get<long>() < 1 || p.get<long>() > 65535)
          return fail("oauth.start", "a port is not a number from 1 to 65535");
        ports.push_back(static_cast<unsigned short>(p.get<long>()));
      }
    // Port 0 lets the system choose; an empty list is treated like a missing one.
    if (ports.empty()) ports.push_back(0);
    std::string page = call.args.optional_string("response").value_or(kDefaultPage);
    auto listener = std::make_shared<Listener>(call.runtime().io(), call.app, page);
    asio::error_code ec;
    for (unsigned short port : ports) {
      // A failed attempt can leave the acceptor open, and opening it again would fail, so each
      // port gets a fresh one. Given 5000 and 5001 with 5000 in use, the second is taken.
      listener->acceptor = tcp::acceptor(listener->strand);
      listener->acceptor.open(tcp::v4(), ec);
      if (ec) continue;
      listener->acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
      if (!ec) listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
      if (!ec) break;
    }
    // ec holds the outcome of the last port tried, so that is the error reported when none could
    // be used.
    if (ec) return fail("oauth.start: listen on 127.0.0.1", ec.message());
    listener->port = listener->acceptor.local_endpoint().port();
    {
      std::lock_guard lock(mutex_);
      listeners_[listener->port] = listener;
    }
    // The socket is already listening, so connections that arrive before this runs wait in the
    // backlog.
    asio::post(listener->strand, [listener] { listener->accept(); });
    return Json(listener->port);
  }

  std::mutex mutex_;
  std::map<unsigned short, std::shared_ptr<Listener>> listeners_;
};

}  // namespace

std::unique_ptr<fw::Plugin> oauth() { return std::make_unique<OauthPlugin>(); }

}  // namespace qb::plugins
