// A small HTTP server on 127.0.0.1 for the updater's tests: each path answers with a
// status and a body, cuts its body short, announces a size it never sends, never
// answers at all, trickles its body, or holds its answer until the test lets it go.
// Every connection is served on a thread of its own, so a slow path holds no other.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velnor::test {

struct Route {
  enum class Kind { Answer, CutShort, Silent, Announce, Trickle, Held };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::uint64_t announced = 0;  // Announce, Trickle: the Content-Length claimed
  // Trickle: this many bytes every `every`, until the announced length or the client goes.
  std::size_t bytes_per_tick = 1;
  std::chrono::milliseconds every{100};
};

class LoopbackServer {
 public:
  LoopbackServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    release();
    thread_.join();
    std::vector<std::thread> served;
    {
      std::lock_guard lock(mutex_);
      served.swap(served_);
    }
    for (auto& t : served) t.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }

  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // How many requests asked for `path`.
  int hits(const std::string& path) {
    std::lock_guard lock(mutex_);
    return hits_[path];
  }
  // Lets every Held answer go.
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    released_changed_.notify_all();
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::lock_guard lock(mutex_);
      served_.emplace_back([this, c] { answer(c); });
    }
  }

  void answer(int c) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) break;
      ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      request.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t a = request.find(' ');
    std::size_t b = request.find(' ', a + 1);
    std::string path = a == std::string::npos ? "" : request.substr(a + 1, b - a - 1);
    Route r;
    {
      std::unique_lock lock(mutex_);
      ++hits_[path];
      auto it = routes_.find(path);
      r = it == routes_.end() ? Route{Route::Kind::Answer, 404, "not here", 0} : it->second;
      if (r.kind == Route::Kind::Silent) {
        held_.push_back(c);  // keeps the connection open, says nothing
        return;
      }
      if (r.kind == Route::Kind::Held) released_changed_.wait(lock, [this] { return released_; });
    }
    std::uint64_t length = r.kind == Route::Kind::Answer || r.kind == Route::Kind::Held ? r.body.size()
                           : r.kind == Route::Kind::CutShort                         ? r.body.size() * 2
                                                                                     : r.announced;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                       std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    send_all(c, head);
    if (r.kind == Route::Kind::Trickle) {
      const std::string tick(r.bytes_per_tick, 't');
      for (std::uint64_t sent = 0; sent < length && !stop_; sent += tick.size()) {
        if (!send_all(c, tick)) break;
        std::this_thread::sleep_for(r.every);
      }
    } else {
      send_all(c, r.body);
    }
    ::close(c);
  }

  static bool send_all(int c, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
      ssize_t n = ::send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable released_changed_;
  bool released_ = false;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> hits_;
  std::vector<int> held_;
  std::vector<std::thread> served_;
};

}  // namespace velnor::test
