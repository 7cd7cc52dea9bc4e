// A small HTTP server on 127.0.0.1 for the updater's tests: each path answers with a
// status and a body, cuts its body short, announces a size it never sends, or never
// answers at all.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velnor::test {

struct Route {
  enum class Kind { Answer, CutShort, Silent, Announce };
  Kind kind = Kind::Answer;
  int status = 200;
  std::string body;
  std::uint64_t announced = 0;  // Announce: the Content-Length claimed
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
    thread_.join();
    ::close(fd_);
    for (int c : held_) ::close(c);
  }

  void route(const std::string& path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(r);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      answer(c);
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
      std::lock_guard lock(mutex_);
      auto it = routes_.find(path);
      r = it == routes_.end() ? Route{Route::Kind::Answer, 404, "not here", 0} : it->second;
    }
    if (r.kind == Route::Kind::Silent) {
      held_.push_back(c);  // keeps the connection open, says nothing
      return;
    }
    std::uint64_t length = r.kind == Route::Kind::Answer ? r.body.size()
                           : r.kind == Route::Kind::Announce ? r.announced
                                                             : r.body.size() * 2;
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
                       std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    send_all(c, head);
    send_all(c, r.body);
    ::close(c);
  }

  static void send_all(int c, const std::string& data) {
    std::size_t at = 0;
    while (at < data.size()) {
      ssize_t n = ::send(c, data.data() + at, data.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<int> held_;
};

}  // namespace velnor::test
