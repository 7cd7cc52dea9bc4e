/*
 * Sends one HTTP/1.1 POST over a fresh non-blocking loopback socket and splits the bytes that come
 * back into status, headers and body. post() fixes the order: connect, send the head, send the
 * body, read until the peer closes, then parse_response. The socket steps share the one Deadline
 * that post() creates, and whenever the socket is not ready they wait in await_ready. They report
 * plain errno values with 0 for success, which post() turns into a Result.
 */
#include "mcp/bridge_client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "error/ascii.hpp"
#include "files/utf8.hpp"
#include "identity/unicode_text.hpp"

namespace velnor::bridge {

namespace {

using Clock = std::chrono::steady_clock;

Error invalid(const char* text) { return Error::io(text); }

// Digits in `base`, optionally led by one "+", that fit T.
template <class T>
std::optional<T> parse_number(std::string_view text, int base) {
  // One sign is dropped and a second refused: "+5" gives 5, while "++5" and "+-5" give nothing.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // from_chars stops at the first character that is no digit, so "12x" would pass as 12 without
  // the end test. A value too large for T sets ec: 70000 does not fit a 16-bit status.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Each turn takes one size line and its chunk off the front of `raw`. With
// "4\r\nabcd\r\n0\r\n\r\n" the size is 4, three bytes of size line go, "abcd" is kept, six bytes
// go, and the size 0 ends the loop. Whatever follows the zero chunk, such as trailers, is not
// read. Input that runs out before a zero chunk is an error, so a cut-off body is not returned as
// a whole one.
Result<std::string> decode_chunked(std::string_view raw) {
  std::string out;
  for (;;) {
    if (raw.size() < 2) return invalid("broken chunked body");
    auto line_end = raw.find("\r\n");
    if (line_end == std::string_view::npos) return invalid("broken chunked body");
    std::string_view line = raw.substr(0, line_end);
    if (!valid_utf8(line)) return invalid("broken chunked body");
    // A chunk extension after ";" is dropped. Without one, find gives npos and substr keeps the
    // whole line.
    line = trim_unicode_space(line.substr(0, line.find(';')));
    auto size = parse_number<std::uint64_t>(line, 16);
    if (!size) return invalid("broken chunked body");
    if (*size == 0) return out;
    raw.remove_prefix(line_end + 2);
    // Written as a subtraction because *size + 2 could wrap around for a size near the 64-bit
    // maximum. The first test keeps the subtraction from going below zero, and both together make
    // the casts below lossless.
    if (raw.size() < *size || raw.size() - *size < 2) return invalid("broken chunked body");
    out.append(raw.substr(0, static_cast<std::size_t>(*size)));
    raw.remove_prefix(static_cast<std::size_t>(*size) + 2);  // the chunk and its line end
  }
}

// A socket closed when it goes out of scope.
struct Socket {
  int fd = -1;
  // A descriptor of -1 means that no socket was opened, and nothing is closed.
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

// Holds two bounds: `limit_` applies afresh to each wait, `end_` is a fixed moment counted from
// construction. It must therefore be created when the exchange begins, not earlier.
class Deadline {
 public:
  Deadline(std::chrono::milliseconds limit, std::optional<std::chrono::milliseconds> total)
      : limit_(limit), end_(total ? std::optional(Clock::now() + *total) : std::nullopt) {}

  // How long the next wait may last, in poll's milliseconds.
  int wait() const {
    auto wait = limit_;
    // The shorter bound wins: with a limit of 5000 ms and 1200 ms left, the wait is 1200. Past the
    // end it is 0 and not negative, since poll takes a negative timeout as waiting forever.
    if (end_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end_ - Clock::now());
      wait = std::min(wait, std::max(left, std::chrono::milliseconds(0)));
    }
    // Caps the wait at 2^30 ms, about twelve days, so that the cast to int cannot overflow.
    return static_cast<int>(std::min<std::int64_t>(wait.count(), 1 << 30));
  }

 private:
  std::chrono::milliseconds limit_;
  std::optional<Clock::time_point> end_;
};

// 0 when the socket is ready for `events`, else the errno of the failed or timed-out wait.
int await_ready(int fd, short events, const Deadline& deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, deadline.wait());
    // An error or hang-up on the socket also counts as ready; the caller's next socket call then
    // reports it.
    if (n > 0) return 0;
    if (n == 0) return ETIMEDOUT;
    // A signal only repeats the wait. The timeout is computed anew each turn, so interruptions do
    // not stretch the total.
    if (errno != EINTR) return errno;
  }
}

int connect_loopback(int fd, std::uint16_t port, const Deadline& deadline) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
  // A non-blocking connect usually answers EINPROGRESS. The socket turns writable when the attempt
  // has ended, well or badly, and only SO_ERROR tells which.
  if (errno != EINPROGRESS) return errno;
  if (int err = await_ready(fd, POLLOUT, deadline)) return err;
  int err = 0;
  socklen_t length = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0) return errno;
  return err;
}

int send_all(int fd, std::string_view bytes, const Deadline& deadline) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer show up as EPIPE; otherwise SIGPIPE would by default end
    // the process. A send may take only part of the bytes, so the rest stays in `bytes` for the
    // next turn.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int err = await_ready(fd, POLLOUT, deadline)) return err;
  }
  return 0;
}

// Everything until the peer closes; the errno that ended reading early, else 0.
int receive_all(int fd, std::string& out, const Deadline& deadline) {
  char buffer[16384];
  for (;;) {
    // Bytes already appended stay in `out` when a later read fails, and post() relies on that.
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return errno;
    if (int err = await_ready(fd, POLLIN, deadline)) return err;
  }
}

}  // namespace

// The pointer leads into `headers` and is valid only while that vector is unchanged; null means no
// such header.
const std::string* Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_ascii_case(key, name)) return &value;
  }
  return nullptr;
}

std::string Response::json_body() const {
  const std::string* type = header("content-type");
  // Compared as a prefix, so a parameter such as "; charset=utf-8" may follow.
  const bool events = type && type->size() >= 17 && type->starts_with("text/event-stream");
  if (!events) return body;
  // The views below point into this copy, so it must outlive the loop; the result is copied out of
  // it.
  const std::string text = files::lossy_utf8(body);
  std::string_view rest = text;
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Other event-stream fields and blank lines are passed over: "event: message" is skipped, and
    // "data: {}" gives "{}".
    if (!line.starts_with("data:")) continue;
    std::string_view data = trim_unicode_space(line.substr(5));
    if (!data.empty()) return std::string(data);
  }
  return {};
}

Headers request_headers(std::string_view token, const std::optional<std::string>& session,
                        const std::optional<std::string>& protocol) {
  Headers headers{{"Authorization", "Bearer " + std::string(token)},
                  {"Content-Type", "application/json"},
                  {"Accept", "application/json, text/event-stream"}};
  if (session) headers.emplace_back("Mcp-Session-Id", *session);
  if (protocol) headers.emplace_back("MCP-Protocol-Version", *protocol);
  return headers;
}

std::string request_head(std::uint16_t port, std::string_view path, const Headers& headers,
                         std::size_t body_length) {
  std::string head = "POST " + std::string(path) + " HTTP/1.1\r\n";
  head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  // receive_all ends only when the peer closes, so without this header a kept-alive connection
  // would hold it until the deadline.
  head += "Connection: close\r\n";
  head += "Content-Length: " + std::to_string(body_length) + "\r\n";
  for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
  head += "\r\n";
  return head;
}

Result<Response> parse_response(std::string_view bytes) {
  auto end = bytes.find("\r\n\r\n");
  if (end == std::string_view::npos) return invalid("incomplete answer");
  // Only the head is made valid UTF-8. The body stays as received, because replacing bytes would
  // shift the chunk sizes.
  const std::string head = files::lossy_utf8(bytes.substr(0, end));
  std::string_view raw = bytes.substr(end + 4);

  std::string_view rest = head;
  // Takes the next line off `rest`; the last one has no line end and leaves `rest` empty, which
  // stops the header loop.
  auto next_line = [&rest]() {
    auto cut = rest.find("\r\n");
    std::string_view line = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    return line;
  };
  std::string_view status_line = next_line();
  auto first_space = status_line.find(' ');
  if (first_space == std::string_view::npos) return invalid("no status line");
  // From "HTTP/1.1 200 OK" this keeps "200"; the reason phrase may be missing.
  std::string_view second = status_line.substr(first_space + 1);
  second = second.substr(0, second.find(' '));
  auto status = parse_number<std::uint16_t>(second, 10);
  if (!status) return invalid("no status line");

  Response response;
  response.status = *status;
  while (!rest.empty()) {
    std::string_view line = next_line();
    auto colon = line.find(':');
    // A line without a colon is skipped and does not fail the whole answer.
    if (colon == std::string_view::npos) continue;
    response.headers.emplace_back(std::string(trim_unicode_space(line.substr(0, colon))),
                                  std::string(trim_unicode_space(line.substr(colon + 1))));
  }

  bool chunked = false;
  for (const auto& [name, value] : response.headers) {
    if (same_ascii_case(name, "transfer-encoding") &&
        ascii_lower(value).find("chunked") != std::string::npos) {
      chunked = true;
    }
  }
  if (chunked) {
    auto decoded = decode_chunked(raw);
    if (!decoded) return std::move(decoded).error();
    response.body = std::move(decoded).value();
  } else {
    response.body = std::string(raw);
  }
  return response;
}

Result<Response> post(std::uint16_t port, std::string_view path, const Headers& headers,
                      std::string_view body, std::chrono::milliseconds limit,
                      std::optional<std::chrono::milliseconds> total) {
  Deadline deadline(limit, total);
  Socket socket;
  // Non-blocking, so that waiting happens in poll, where the Deadline applies.
  socket.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (socket.fd < 0) return Error::io_errno(errno);
  if (int err = connect_loopback(socket.fd, port, deadline)) return Error::io_errno(err);
  // Head and body leave at once instead of waiting for the head's acknowledgement.
  int on = 1;
  ::setsockopt(socket.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

  // A failed write does not end the exchange: the server may have refused the request and closed
  // before reading the whole body, and its answer can still be read.
  int write_error = send_all(socket.fd, request_head(port, path, headers, body.size()), deadline);
  if (write_error == 0) write_error = send_all(socket.fd, body, deadline);
  std::string received;
  int read_error = receive_all(socket.fd, received, deadline);
  // Errors count only when nothing arrived, the read error first. With bytes in hand the parser
  // decides, and an empty answer without an error becomes "incomplete answer".
  if (received.empty()) {
    if (read_error) return Error::io_errno(read_error);
    if (write_error) return Error::io_errno(write_error);
  }
  return parse_response(received);
}

}  // namespace velnor::bridge
