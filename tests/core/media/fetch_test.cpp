/*
 * Runs fetch() and the media_fetch command against a small HTTP server on loopback whose replies
 * are fixed by each test. The server hands out one reply per connection, in list order, and keeps
 * the request texts for the test to read. The rules for addresses and content types are checked
 * directly, without a connection.
 */
#include "media/fetch.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "media/commands.hpp"
#include "support/command_runner.hpp"

namespace velnor::media {
namespace {

// A web server on 127.0.0.1 that answers every request with the next of its answers.
class TinyServer {
 public:
  explicit TinyServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, read back below before the thread starts, so
    // url() is valid once the constructor returns.
    addr.sin_port = 0;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (const std::string& answer : answers_) {
        // Each connection uses up one answer, so a client that connected twice for one fetch would
        // shift all later answers.
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        char buffer[4096];
        std::string request;
        // The blank line that ends the headers may be split over two reads, so the search covers
        // everything received so far.
        while (request.find("\r\n\r\n") == std::string::npos) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0) break;
          request.append(buffer, static_cast<std::size_t>(n));
        }
        // Stored before the answer goes out, so the entry exists by the time fetch() has returned
        // that answer.
        requests.push_back(request);
        std::size_t sent = 0;
        // A write may take only part of the answer, so the rest is sent from where it stopped.
        while (sent < answer.size()) {
          ssize_t n = ::write(client, answer.data() + sent, answer.size() - sent);
          if (n <= 0) break;
          sent += static_cast<std::size_t>(n);
        }
        ::close(client);
      }
    });
  }
  // Shutting the socket down makes a pending accept() fail, which lets the thread leave its loop
  // even when answers are left over. Without that, join() would wait forever.
  ~TinyServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::vector<std::string> requests;

 private:
  std::vector<std::string> answers_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Content-Length is taken from the body, and "Connection: close" matches a server that closes
// after each answer.
std::string answer(const std::string& type, const std::string& body, const std::string& status = "200 OK") {
  return "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(MediaFetch, OnlyWebAddressesAreFetched) {
  for (const char* url : {"https://example.org/a.png", "HTTP://EXAMPLE.ORG/x"}) EXPECT_TRUE(check_web_address(url).ok()) << url;
  for (const char* url : {"file:///etc/passwd", "ftp://example.org/a", "https://", "http://a b", "javascript:alert(1)", ""}) {
    Status s = check_web_address(url);
    ASSERT_FALSE(s.ok()) << url;
    EXPECT_EQ(s.error().kind(), Error::Kind::BadRequest);
  }
  for (const char* type : {"text/html", "TEXT/HTML; charset=utf-8", "application/json", "application/xhtml+xml", "text/plain"})
    EXPECT_TRUE(refused_type(type)) << type;
  // An empty type is let through: a server that names no type is not refused for that alone.
  for (const char* type : {"image/png", "video/mp4", "application/octet-stream", ""}) EXPECT_FALSE(refused_type(type)) << type;
}

TEST(MediaFetch, GivesTheFileAndRefusesPagesErrorsAndOversizedAnswers) {
  // 108 bytes: the eight of the PNG signature and 100 of filler, compared whole below.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(100, 'p');
  // The five fetches below must stay in the order of these answers, because the server does not
  // look at the path.
  TinyServer server({answer("image/png", png), answer("text/html", "<script>x</script>"), answer("text/plain", "gone", "404 Not Found"),
                     answer("application/octet-stream", std::string(2000, 'b')),
                     "HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"});
  auto got = fetch(server.url("/a.png"));
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*got, png);
  EXPECT_EQ(server.requests[0].find("Cookie"), std::string::npos);

  auto page = fetch(server.url("/page"));
  ASSERT_FALSE(page.ok());
  EXPECT_NE(page.error().message().find("not a file"), std::string::npos) << page.error().message();
  EXPECT_FALSE(fetch(server.url("/gone")).ok());
  // The limit of 1000 is set against a body of 2000 bytes.
  auto big = fetch(server.url("/big"), FetchLimits{1000, 10});
  ASSERT_FALSE(big.ok());
  EXPECT_NE(big.error().message().find("larger than a book can keep"), std::string::npos) << big.error().message();
  EXPECT_FALSE(fetch(server.url("/redirect")).ok()) << "a redirection to a local file is not followed";
}

TEST(MediaFetch, TheCommandAnswersTheBytes) {
  TinyServer server({answer("image/gif", "GIF89a...")});
  test::CommandRunner runner;
  register_media_commands(runner.table);
  Outcome outcome = runner.run("media_fetch", {{"url", server.url("/a.gif")}});
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_EQ(std::get<Bytes>(outcome.answer.value), "GIF89a...");
  // The address is refused before any connection is made; the server's single answer has already
  // been used by then.
  EXPECT_EQ(runner.run("media_fetch", {{"url", "file:///etc/passwd"}}).failure,
            "bad request: the address \"file:///etc/passwd\" is not a web address");
}

}  // namespace
}  // namespace velnor::media
