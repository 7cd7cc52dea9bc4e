// The one translation unit that knows Boost.Beast: accepting, reading and writing HTTP.
// What the requests mean is decided in gate.cpp and handler.cpp.
#include "mcp/server.hpp"

#include <utility>

#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <limits>
#include <mutex>
#include <set>
#include <shared_mutex>

#include "mcp/auth.hpp"
#include "mcp/gate.hpp"
#include "mcp/handler.hpp"

namespace velnor {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

constexpr std::uint32_t kHeadLimit = 8192;
// After a stop, how long answers already being written may take before their
// connections are closed all the same.
constexpr std::chrono::seconds kStopGrace{2};
// A connection closed with an unread body reads it away for a while first, so the
// client receives the answer instead of a reset.
constexpr std::chrono::seconds kLingerTime{2};
constexpr std::size_t kLingerBytes = 16 * 1024 * 1024;
// After a failed accept (no descriptors left, say), a pause before the next.
constexpr std::chrono::milliseconds kAcceptPause{10};

struct TokenLock {
  mutable std::shared_mutex mutex;
  std::string value;
};

struct Connection {
  explicit Connection(tcp::socket socket) : stream(std::move(socket)) {}

  void close() {
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream.socket().close(ignored);
  }

  beast::tcp_stream stream;
  // These are touched on the connection's strand only.
  bool answering = false;   // a request was read whole and its answer is not yet written
  bool closing = false;     // the server stops: no further request on this connection
  bool in_request = false;  // the first bytes of a request have arrived
  bool gave_way = false;    // it gave its place to a newer connection: one last answer at most
};

std::string text(beast::string_view view) { return std::string(view.data(), view.size()); }

RequestHead head_of(const http::request<http::empty_body>& request) {
  RequestHead head;
  head.method = text(request.method_string());
  head.target = text(request.target());
  for (const auto& field : request) head.fields.emplace_back(text(field.name_string()), text(field.value()));
  return head;
}

bool is_http_syntax_error(const error_code& ec) {
  if (&ec.category() != &http::make_error_code(http::error::bad_method).category()) return false;
  return ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::need_more;
}

}  // namespace

struct Server::Shared {
  Settings settings;
  std::uint16_t port = 0;
  std::shared_ptr<TokenLock> token;
  std::shared_ptr<Requests> requests;
  std::shared_ptr<ClientName> client;
  asio::any_io_executor executor;        // the runtime's; each connection gets a strand of it
  std::shared_ptr<tcp::acceptor> acceptor;  // on a strand of its own

  std::atomic<bool> stopping{false};
  OneShot<bool> drained;  // settled once stopping with no connection left

  enum class Admit { Serve, Reject, Refuse };

  // Serve while fewer than the limit are served. At the limit the connection that has
  // waited longest without a request in hand gives way to the new one; only when every
  // place answers a request is the new one rejected (503).
  Admit admit(const std::shared_ptr<Connection>& connection) {
    std::shared_ptr<Connection> displaced;
    Admit admit = Admit::Serve;
    {
      std::lock_guard lock(mutex_);
      if (stopping.load()) return Admit::Refuse;
      if (serving_ >= settings.max_connections) displaced = displace_longest_idle();
      admit = serving_ < settings.max_connections ? Admit::Serve : Admit::Reject;
      if (admit == Admit::Serve) ++serving_;
      connections_.emplace(connection, Place{admit == Admit::Serve, false, ++ticks_});
    }
    if (displaced) give_way(displaced);
    return admit;
  }

  // A request passed the gate: its connection keeps its place until the answer is
  // written. False when the connection already gave way.
  bool claim(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end() || !it->second.counted) return false;
    it->second.busy = true;
    return true;
  }

  // The answer is written: the connection waits for its next request and may give way.
  void rest(const std::shared_ptr<Connection>& connection) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(connection);
    if (it == connections_.end()) return;
    it->second.busy = false;
    it->second.since = ++ticks_;
  }

  void release(const std::shared_ptr<Connection>& connection) {
    bool empty_after_stop = false;
    {
      std::lock_guard lock(mutex_);
      auto it = connections_.find(connection);
      if (it == connections_.end()) return;
      if (it->second.counted) --serving_;
      connections_.erase(it);
      empty_after_stop = stopping.load() && connections_.empty();
    }
    if (empty_after_stop) drained.settle(true);
  }

  // Idle and half-read connections close now; those writing an answer close after it.
  void stop() {
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(mutex_);
      stopping.store(true);
      for (const auto& [connection, counted] : connections_) open.push_back(connection);
    }
    if (open.empty()) drained.settle(true);
    asio::post(acceptor->get_executor(), [acceptor = acceptor] {
      error_code ignored;
      acceptor->close(ignored);
    });
    for (auto& connection : open) {
      asio::post(connection->stream.get_executor(), [connection] {
        if (connection->answering) {
          connection->closing = true;
        } else {
          connection->close();
        }
      });
    }
  }

  void close_all() {
    std::vector<std::shared_ptr<Connection>> open;
    {
      std::lock_guard lock(mutex_);
      for (const auto& [connection, counted] : connections_) open.push_back(connection);
    }
    for (auto& connection : open) {
      asio::post(connection->stream.get_executor(), [connection] { connection->close(); });
    }
  }

 private:
  // A connection that lost its place is not dropped with a request on its way: one
  // whose request has begun to arrive, or arrives within the grace, is answered 503;
  // one with nothing on its way is closed when the grace ends.
  void give_way(std::shared_ptr<Connection> connection) {
    const auto grace = std::min(settings.displaced_grace, settings.head_timeout);
    asio::post(connection->stream.get_executor(), [connection, grace] {
      connection->gave_way = true;
      auto timer = std::make_shared<asio::steady_timer>(connection->stream.get_executor(), grace);
      timer->async_wait([connection, timer](const error_code& ec) {
        if (!ec && !connection->in_request) connection->close();
      });
    });
  }

  struct Place {
    bool counted;        // holds one of the places of the limit
    bool busy;           // a request that passed the gate is being read or answered
    std::uint64_t since;  // when it last began to wait, in admission ticks
  };

  // The waiting connection that began to wait first gives up its place (the caller
  // holds the lock); null when every place is busy.
  std::shared_ptr<Connection> displace_longest_idle() {
    auto longest = connections_.end();
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
      if (!it->second.counted || it->second.busy) continue;
      if (longest == connections_.end() || it->second.since < longest->second.since) longest = it;
    }
    if (longest == connections_.end()) return nullptr;
    longest->second.counted = false;
    --serving_;
    return longest->first;
  }

  std::mutex mutex_;
  std::map<std::shared_ptr<Connection>, Place> connections_;
  std::size_t serving_ = 0;
  std::uint64_t ticks_ = 0;
};

namespace {

using Shared = Server::Shared;

asio::awaitable<bool> send(Shared& shared, Connection& connection, const HttpAnswer& answer,
                           unsigned version, bool keep_alive) {
  http::response<http::string_body> response{static_cast<http::status>(answer.status), version};
  for (const auto& [name, value] : answer.fields) response.set(name, value);
  response.body() = answer.body;
  response.keep_alive(keep_alive);
  response.prepare_payload();
  connection.stream.expires_after(shared.settings.request_timeout);
  error_code ec;
  co_await http::async_write(connection.stream, response, asio::redirect_error(asio::use_awaitable, ec));
  co_return !ec;
}

// Ends the connection after its last answer: the client reads to the end, and a body
// left unread is read away first so the answer is not lost to a reset.
asio::awaitable<void> finish(Connection& connection, bool unread_body) {
  error_code ec;
  connection.stream.socket().shutdown(tcp::socket::shutdown_send, ec);
  if (unread_body && !ec) {
    connection.stream.expires_after(kLingerTime);
    std::array<char, 16384> scratch{};
    std::size_t total = 0;
    while (total < kLingerBytes) {
      std::size_t n = co_await connection.stream.async_read_some(
          asio::buffer(scratch), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      total += n;
    }
  }
  connection.close();
}

// A last answer written before anything was read of the request's body. (Awaited
// results are kept in variables: g++ 12 miscompiles a co_await inside a condition.)
asio::awaitable<void> refuse_and_close(Shared& shared, Connection& connection, HttpAnswer answer) {
  const bool sent = co_await send(shared, connection, answer, 11, false);
  if (sent) co_await finish(connection, true);
  connection.close();
}

// The connection past the limit: told so at once, and closed.
asio::awaitable<void> reject(std::shared_ptr<Shared> shared, std::shared_ptr<Connection> connection) {
  HttpAnswer busy = refusal(503, "Service Unavailable");
  co_await refuse_and_close(*shared, *connection, std::move(busy));
}

asio::awaitable<void> serve_connection(std::shared_ptr<Shared> shared, std::shared_ptr<Connection> connection) {
  auto& stream = connection->stream;
  const Settings& settings = shared->settings;
  beast::flat_buffer buffer;
  // The first head is due soon after the connection; a later one soon after its first byte.
  auto head_due = std::chrono::steady_clock::now() + settings.head_timeout;
  for (bool first = true;; first = false) {
    if (connection->closing || shared->stopping.load()) co_return;
    error_code ec;
    if (buffer.size() == 0) {
      if (first) {
        stream.expires_at(head_due);
      } else {
        stream.expires_after(settings.idle_timeout);
      }
      std::size_t n = co_await stream.async_read_some(buffer.prepare(kHeadLimit),
                                                      asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return;
      buffer.commit(n);
    }
    connection->in_request = true;
    if (!first) head_due = std::chrono::steady_clock::now() + settings.head_timeout;
    stream.expires_at(head_due);
    http::request_parser<http::empty_body> head;
    head.header_limit(kHeadLimit);
    // The body's size is judged below, after the gate. (An empty limit would refuse
    // every Content-Length: the header check compares the length with it as it is.)
    head.body_limit(std::numeric_limits<std::uint64_t>::max());
    co_await http::async_read_header(stream, buffer, head, asio::redirect_error(asio::use_awaitable, ec));
    if (ec) {
      if (ec != http::error::header_limit && !is_http_syntax_error(ec)) co_return;  // gone, or too slow
      HttpAnswer last = ec == http::error::header_limit ? refusal(431, "Request Header Fields Too Large")
                                                        : refusal(400, "Bad Request");
      co_await refuse_and_close(*shared, *connection, std::move(last));
      co_return;
    }

    const RequestHead view = head_of(head.get());
    if (auto malformed = malformed_head(view)) {
      co_await refuse_and_close(*shared, *connection, refusal(malformed->status, malformed->message));
      co_return;
    }
    const unsigned version = head.get().version();
    const bool keep_alive = head.get().keep_alive();
    std::optional<Refusal> refused;
    {
      std::shared_lock lock(shared->token->mutex);
      refused = gate_check(view, shared->port, shared->token->value);
    }
    // A request with the token keeps its connection's place; one without may lose it.
    // A connection that already gave its place away answers that the server is busy.
    const bool claimed = !refused && shared->claim(connection);
    if (!refused && !claimed) refused = Refusal{503, "Service Unavailable"};
    if (!refused) refused = transport_check(view);

    // The body is read through the limit, also for a refusal, before anything is sent.
    stream.expires_after(settings.request_timeout);
    bool whole = false;
    std::string body;
    auto length = head.content_length();
    if (!(length && *length > kBodyLimit)) {
      http::request_parser<http::string_body> parser(std::move(head));
      parser.body_limit(kBodyLimit);
      co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        whole = true;
        body = std::move(parser.get().body());
      } else if (ec != http::error::body_limit) {
        if (!is_http_syntax_error(ec)) co_return;  // gone, or too slow
        if (!refused) refused = Refusal{400, "Bad Request"};
      }
    }

    connection->answering = true;
    HttpAnswer answer;
    if (refused) {
      answer = refusal(refused->status, refused->message);
    } else if (!whole) {
      Refusal large = too_large();
      answer = refusal(large.status, large.message);
    } else {
      Handler handler(shared->requests, shared->client);
      const std::string* header = view.field("MCP-Protocol-Version");
      const std::string_view protocol = header ? std::string_view(*header) : kAssumedProtocolVersion;
      RpcReply reply = co_await handler.handle(body, protocol);
      answer.status = reply.status;
      if (!reply.body.empty()) answer.fields.emplace_back("Content-Type", "application/json");
      answer.body = std::move(reply.body);
    }
    const bool keep =
        keep_alive && whole && !connection->closing && !connection->gave_way && !shared->stopping.load();
    const bool sent = co_await send(*shared, *connection, answer, version, keep);
    connection->answering = false;
    connection->in_request = false;
    if (claimed) shared->rest(connection);
    if (!sent) co_return;
    if (!keep || connection->closing) {
      co_await finish(*connection, !whole);
      co_return;
    }
  }
}

asio::awaitable<void> serve(std::shared_ptr<Shared> shared) {
  tcp::acceptor& acceptor = *shared->acceptor;
  for (;;) {
    error_code ec;
    auto accepted = co_await acceptor.async_accept(asio::make_strand(shared->executor),
                                                   asio::redirect_error(asio::use_awaitable, ec));
    if (shared->stopping.load()) break;
    if (ec) {
      auto executor = co_await asio::this_coro::executor;
      asio::steady_timer pause(executor, kAcceptPause);
      co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      continue;
    }
    tcp::socket socket(std::move(accepted));
    // Keep-alive answers written in parts must not wait for delayed acknowledgements.
    socket.set_option(tcp::no_delay(true), ec);
    auto connection = std::make_shared<Connection>(std::move(socket));
    const Shared::Admit admit = shared->admit(connection);
    if (admit == Shared::Admit::Refuse) {
      connection->close();
      break;
    }
    auto task = admit == Shared::Admit::Serve ? serve_connection(shared, connection) : reject(shared, connection);
    asio::co_spawn(connection->stream.get_executor(), std::move(task),
                   [shared, connection](std::exception_ptr) { shared->release(connection); });
  }
  co_await shared->drained.wait();
  error_code ignored;
  acceptor.close(ignored);
}

}  // namespace

Settings Settings::from(const DataDirs& dirs) {
  Settings settings;
  settings.info_path = dirs.mcp_file;
  settings.token_path = dirs.mcp_token_file;
  return settings;
}

Server::Server(Settings settings, std::uint16_t port, std::shared_ptr<Requests> requests,
               std::shared_ptr<Shared> shared, std::shared_ptr<OneShot<bool>> served)
    : settings_(std::move(settings)),
      port_(port),
      requests_(std::move(requests)),
      shared_(std::move(shared)),
      served_(std::move(served)) {}

Server::~Server() = default;

Result<std::shared_ptr<Server>> Server::start(Settings settings, std::unique_ptr<Webview> webview,
                                              asio::any_io_executor executor) {
  auto acceptor = std::make_shared<tcp::acceptor>(asio::make_strand(executor));
  error_code last;
  auto bind = [&](std::uint16_t port) {
    error_code ec;
    acceptor->open(tcp::v4(), ec);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind({asio::ip::address_v4::loopback(), port}, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return true;
    error_code ignored;
    acceptor->close(ignored);
    last = ec;
    return false;
  };
  bool bound = false;
  for (std::uint16_t port : settings.ports) {
    if ((bound = bind(port))) break;
  }
  if (!bound && !bind(0)) return Error::io(last.message());
  auto fail = [&](Error error) -> Result<std::shared_ptr<Server>> {
    error_code ignored;
    acceptor->close(ignored);
    return error;
  };

  error_code ec;
  const tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) return fail(Error::io(ec.message()));
  const std::uint16_t port = local.port();
  auto token = auth::load_or_create_token(settings.token_path);
  if (!token) return fail(std::move(token).error());
  if (auto written = auth::write_file(settings.info_path, {port, *token}); !written) {
    return fail(std::move(written).error());
  }

  auto requests = std::make_shared<Requests>(std::move(webview), settings.timeout, settings.deadlines);
  auto shared = std::make_shared<Shared>();
  shared->settings = settings;
  shared->port = port;
  shared->token = std::make_shared<TokenLock>();
  shared->token->value = std::move(*token);
  shared->requests = requests;
  shared->client = std::make_shared<ClientName>();
  shared->executor = executor;
  shared->acceptor = acceptor;

  auto served = std::make_shared<OneShot<bool>>();
  asio::co_spawn(acceptor->get_executor(), serve(shared), [served](std::exception_ptr) { served->settle(true); });
  return std::make_shared<Server>(std::move(settings), port, std::move(requests), std::move(shared),
                                  std::move(served));
}

std::string Server::token() const {
  std::shared_lock lock(shared_->token->mutex);
  return shared_->token->value;
}

Result<std::string> Server::regenerate_token() {
  auto fresh = auth::replace_token(settings_.token_path);
  if (!fresh) return std::move(fresh).error();
  // The token file already holds the new token; the gate keeps the old one until
  // mcp.json names the new one too.
  if (auto written = auth::write_file(settings_.info_path, {port_, *fresh}); !written) {
    return std::move(written).error();
  }
  std::unique_lock lock(shared_->token->mutex);
  shared_->token->value = *fresh;
  return fresh;
}

void Server::respond(std::uint64_t id, nlohmann::json value) { requests_->respond(id, std::move(value)); }

namespace {

// The stop's own coroutine holds what it uses, so it runs to its end even when the
// caller lets go of the server as soon as the stop is spawned.
asio::awaitable<void> stop_serving(std::shared_ptr<Requests> requests, std::shared_ptr<Shared> shared,
                                   std::shared_ptr<OneShot<bool>> served) {
  // Waiting requests end first, so their answers are on their way before anything closes.
  requests->fail_all();
  shared->stop();
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer grace(executor, kStopGrace);
  grace.async_wait([shared](const error_code& ec) {
    if (!ec) shared->close_all();
  });
  co_await served->wait();
  grace.cancel();
}

}  // namespace

asio::awaitable<void> Server::shutdown() { return stop_serving(requests_, shared_, served_); }

}  // namespace velnor
