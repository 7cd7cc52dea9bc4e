// Stand-ins shared by the assistant connection's tests: a page that records what it is
// asked and answers as told, a clock the test moves by hand, a runtime on threads of its
// own, raw HTTP over loopback sockets, and a listener that answers with scripted bytes.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mcp/bridge_client.hpp"
#include "mcp/requests.hpp"

namespace velnor::test {

namespace asio = boost::asio;

// A page that records every event and answers requests through `answer`, if set, from
// inside the hand-over (so an answer never races the test's clock).
struct FakePage {
  std::mutex mutex;
  std::vector<std::string> requests;  // compact JSON of each RequestEvent
  std::vector<std::string> clients;
  std::optional<std::string> failure;  // the hand-over fails with this text
  std::function<std::optional<nlohmann::json>(const RequestEvent&)> answer;
  Requests* table = nullptr;  // where answers go; set once the table exists

  std::vector<std::string> seen_requests() {
    std::lock_guard lock(mutex);
    return requests;
  }
  std::vector<std::string> seen_clients() {
    std::lock_guard lock(mutex);
    return clients;
  }
};

class FakeWebview final : public Webview {
 public:
  explicit FakeWebview(std::shared_ptr<FakePage> page) : page_(std::move(page)) {}
  std::optional<std::string> request(const RequestEvent& event) override {
    std::optional<nlohmann::json> reply;
    {
      std::lock_guard lock(page_->mutex);
      page_->requests.push_back(event.to_json().dump());
      if (page_->failure) return page_->failure;
      if (page_->answer) reply = page_->answer(event);
    }
    if (reply && page_->table) page_->table->respond(event.id, std::move(*reply));
    return std::nullopt;
  }
  void client(const std::string& name) override {
    std::lock_guard lock(page_->mutex);
    page_->clients.push_back(name);
  }

 private:
  std::shared_ptr<FakePage> page_;
};

// A clock moved by the test: armed waits expire only when it says so.
class ManualDeadlines final : public Deadlines {
 public:
  std::shared_ptr<void> arm(asio::any_io_executor, std::chrono::milliseconds,
                            std::function<void()> expire) override {
    auto armed = std::make_shared<std::function<void()>>(std::move(expire));
    std::lock_guard lock(mutex_);
    armed_.push_back(armed);
    return armed;
  }
  // Expires every wait still armed; returns how many there were.
  int expire_all() {
    std::vector<std::shared_ptr<std::function<void()>>> due;
    {
      std::lock_guard lock(mutex_);
      for (auto& weak : armed_) {
        if (auto armed = weak.lock()) due.push_back(armed);
      }
      armed_.clear();
    }
    for (auto& armed : due) (*armed)();
    return static_cast<int>(due.size());
  }
  int armed() {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (auto& weak : armed_) n += weak.expired() ? 0 : 1;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::weak_ptr<std::function<void()>>> armed_;
};

// An io_context served by threads of its own for the length of a test.
struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(io)};
  std::vector<std::thread> threads;

  explicit Runtime(int count = 2) {
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Runtime() {
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
  void run(asio::awaitable<void> task) { asio::co_spawn(io, std::move(task), asio::use_future).get(); }
};

// Polls `probe` until true; a guard against hangs, not a measure of speed.
inline bool eventually(const std::function<bool()>& probe, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!probe()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A client socket on 127.0.0.1, for requests written byte by byte.
class RawClient {
 public:
  explicit RawClient(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  // Everything until the server closes (or 20 s pass without a byte).
  std::string read_to_end() {
    std::string out;
    char buffer[16384];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return out;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // One answer with a Content-Length, leaving the connection open.
  std::string read_one() {
    std::string out;
    char buffer[4096];
    for (;;) {
      auto end = out.find("\r\n\r\n");
      if (end != std::string::npos) {
        auto at = out.find("Content-Length: ");
        std::size_t length = at == std::string::npos ? 0 : std::stoul(out.substr(at + 16));
        if (out.size() >= end + 4 + length) return out;
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return out;
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }
  // True once the server has closed its side (within 20 s).
  bool closed_by_server() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 20000) <= 0) return false;
    char c;
    return ::recv(fd_, &c, 1, 0) <= 0;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// One request and its whole answer, on a connection of its own.
inline bridge::Response exchange(std::uint16_t port, std::string_view bytes) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  client.send(bytes);
  auto parsed = bridge::parse_response(client.read_to_end());
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().text());
  return parsed.ok() ? std::move(parsed).value() : bridge::Response{};
}

// A listener on 127.0.0.1 that answers each connection with the next scripted bytes and
// closes it, keeping what each request sent (head and Content-Length body).
class ScriptedListener {
 public:
  explicit ScriptedListener(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  void serve() {
    for (const auto& answer : answers_) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      for (;;) {
        auto end = request.find("\r\n\r\n");
        if (end != std::string::npos) {
          auto at = request.find("Content-Length: ");
          std::size_t length = at == std::string::npos ? 0 : std::stoul(request.substr(at + 16));
          if (request.size() >= end + 4 + length) break;
        }
        ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        received_.push_back(request);
      }
      std::string_view rest = answer;
      while (!rest.empty()) {
        ssize_t n = ::send(client, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
      }
      ::close(client);
    }
  }

  std::vector<std::string> answers_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> received_;
};

// A test case's description as a test name.
inline std::string case_name(std::string what) {
  for (char& ch : what) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return what;
}

// A port on which nothing listens (it was free a moment ago).
inline std::uint16_t dead_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace velnor::test
