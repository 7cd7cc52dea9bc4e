/*
 * Checks what becomes of a connection file left on disk, depending on who listens on the port it
 * names. The StaleFile tests put a file in place, call remove_stale_file() and look whether it is
 * still there; it survives only while a running Server answers on its port. The remaining tests
 * cover the lookup of a port's owner, first on literal socket tables, then on live sockets. For a
 * listener of another user, a forked child passes back each byte it receives, and that record
 * shows what was sent to it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>

#include "mcp/auth.hpp"
#include "mcp/bridge.hpp"
#include "mcp/listener_owner.hpp"
#include "mcp/mcp_fixtures.hpp"
#include "mcp/mcp_state.hpp"
#include "mcp/server.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kToken = "feedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedfacefeedface";

// A failed ASSERT leaves only this helper: the calling test would carry on without the file.
void announce(const fs::path& file, std::uint16_t port) {
  ASSERT_TRUE(auth::write_file(file, {port, kToken}).ok());
}

TEST(ListenerTable, FindsTheUidsOfLoopbackListenersOnAPort) {
  const std::string v4 =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
      "   0: 0100007F:B86A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 1 1\n"
      "   1: 00000000:B86A 00000000:0000 0A 00000000:00000000 00:00000000 00000000    65        0 2 1\n"
      "   2: 0200007F:B86A 00000000:0000 0A 00000000:00000000 00:00000000 00000000    66        0 3 1\n"
      "   3: 0100007F:B86A 0100007F:9C40 01 00000000:00000000 00:00000000 00000000    67        0 4 1\n"
      "   4: 0100007F:B86B 00000000:0000 0A 00000000:00000000 00:00000000 00000000    68        0 5 1\n";
  EXPECT_EQ(loopback_listener_uids(v4, 47210), (std::vector<uid_t>{1000, 65}));
  // The all-zero IPv6 address can also take IPv4 connections, so uid 70 counts as a possible
  // listener on 127.0.0.1.
  const std::string v6 =
      "  sl  local_address                         remote_address                        st tx_queue rx_queue tr "
      "tm->when retrnsmt   uid  timeout inode\n"
      "   0: 00000000000000000000000000000000:B86A 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000   70        0 6 1\n"
      "   1: 00000000000000000000000001000000:B86A 00000000000000000000000000000000:0000 0A 00000000:00000000 "
      "00:00000000 00000000   71        0 7 1\n";
  EXPECT_EQ(loopback_listener_uids(v6, 47210), (std::vector<uid_t>{70}));  // [::1] never gets 127.0.0.1
}

TEST(StaleFile, IsRemovedUnlessOurServerAnswersOnItsPort) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "mcp.json";

  // Nothing listens there.
  announce(file, test::dead_port());
  remove_stale_file(file);
  EXPECT_FALSE(fs::exists(file));

  // A program of ours that is not an assistant server: it answers, but not a ping.
  {
    // The reply has status 200, so the test shows that a successful HTTP answer is not enough to
    // keep the file.
    test::ScriptedListener plain({"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<html></html>"});
    announce(file, plain.port());
    remove_stale_file(file);
    EXPECT_FALSE(fs::exists(file));
  }

  // Not a connection file at all.
  test::write_bytes(file, "{broken");
  remove_stale_file(file);
  EXPECT_FALSE(fs::exists(file));
  remove_stale_file(dir.path() / "absent.json");  // never fails

  // Our running server keeps its file.
  test::Runtime runtime;
  Settings settings;
  // The file was removed above and announce() is not called again, so the one checked below was
  // written by the server's start.
  settings.info_path = file;
  settings.token_path = dir.path() / "mcp-token";
  settings.ports = {};
  auto page = std::make_shared<test::FakePage>();
  auto server = Server::start(settings, std::make_unique<test::FakeWebview>(page), runtime.io.get_executor());
  ASSERT_TRUE(server.ok());
  remove_stale_file(file);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(page->seen_requests().empty());  // a ping never reaches the page
  runtime.run((*server)->shutdown());
}

TEST(StaleFile, AListenerThatNeverAnswersIsNotWaitedFor) {
  test::ScratchDir dir;
  const fs::path file = dir.path() / "mcp.json";
  // Listening, so connections complete, but nothing is ever accepted or answered.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays zero, so the kernel picks a free one; getsockname() reads it back for the file.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::listen(fd, 4);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  announce(file, ntohs(address.sin_port));
  // The kernel completes the connection from the backlog, so only a time limit inside the call can
  // end the wait. No duration is measured here: an endless wait would show as a test that does not
  // finish.
  remove_stale_file(file);
  EXPECT_FALSE(fs::exists(file));
  ::close(fd);
}

// A listener of another user: a child that becomes `nobody`, listens on 127.0.0.1 and
// reports every byte it ever receives.
class ForeignListener {
 public:
  // Leaves port_ at 0 when the child cannot be set up, which the test takes as its cue to skip.
  // Three pipes join the two processes: control tells the child to end, report carries the bytes
  // it received, and ready carries its port.
  ForeignListener() {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody || ::geteuid() != 0) return;
    int control[2], report[2], ready[2];
    if (::pipe(control) || ::pipe(report) || ::pipe(ready)) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(control[1]);
      ::close(report[0]);
      ::close(ready[0]);
      // The group must change first: once the user id is no longer root, setgid() would be
      // refused. The child leaves through _exit() so that it does not run the parent's exit
      // handlers or the rest of the tests.
      if (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
      socklen_t length = sizeof address;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
      std::uint16_t port = ntohs(address.sin_port);
      // Sent only after listen() succeeded, so a parent that has read the port can connect at
      // once.
      if (::write(ready[1], &port, sizeof port) != sizeof port) ::_exit(4);
      for (;;) {
        pollfd watch[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) ::_exit(5);
        // Nothing is ever written to control. The parent closes its end, and the hang-up that
        // poll() then reports ends the child.
        if (watch[1].revents) ::_exit(0);
        int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) continue;
        char buffer[4096];
        pollfd in{client, POLLIN, 0};
        // A client is dropped after 500 ms of silence. Control is not watched during that time, so
        // finish() may have to wait for this loop to run out.
        while (::poll(&in, 1, 500) > 0) {
          ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n <= 0 || ::write(report[1], buffer, static_cast<std::size_t>(n)) != n) break;
        }
        ::close(client);
      }
    }
    ::close(control[0]);
    ::close(report[1]);
    ::close(ready[1]);
    // The parent has to close its copies of the child's ends: while it held report[1], the read
    // loop in finish() would never see the end of the pipe.
    control_ = control[1];
    report_ = report[0];
    // A child that exits early closes its end of ready, so this read returns 0 instead of blocking
    // and the port stays 0.
    if (::read(ready[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(ready[0]);
  }
  ~ForeignListener() { (void)finish(); }

  std::uint16_t port() const { return port_; }
  // Ends the child; everything it received.
  std::string finish() {
    // Also true after a first call, which sets pid_ to -1; the destructor can therefore call
    // finish() again without closing the pipes twice.
    if (pid_ <= 0) return {};
    ::close(control_);
    // The pipe is read to its end before waitpid(): a child blocked on a full pipe could not exit.
    std::string received;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(report_, buffer, sizeof buffer)) > 0) received.append(buffer, static_cast<std::size_t>(n));
    ::close(report_);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    return received;
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
  std::uint16_t port_ = 0;
};

TEST(StaleFile, TheTokenNeverGoesToAnotherUsersListener) {
  ForeignListener foreign;
  if (foreign.port() == 0) GTEST_SKIP() << "needs root and a `nobody` user";
  EXPECT_EQ(listener_owner(foreign.port()), ListenerOwner::Others);

  test::ScratchDir dir;
  const fs::path file = dir.path() / "mcp.json";
  announce(file, foreign.port());
  remove_stale_file(file);
  EXPECT_FALSE(fs::exists(file));

  // The bridge refuses it too, before any post.
  announce(file, foreign.port());
  std::vector<std::string> said;
  // The callback collects the bridge's messages, so the refusal can be compared word for word.
  Bridge bridge{file, false, std::nullopt, std::nullopt, [&](std::string_view t) { said.emplace_back(t); }};
  // The ping still gets its empty result under id 1; the trouble is reported only through the
  // callback.
  auto out = bridge.handle(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
  EXPECT_EQ(out, R"({"id":1,"jsonrpc":"2.0","result":{}})");
  EXPECT_EQ(said, (std::vector<std::string>{"mcp bridge: Velnor is not reachable (port " +
                                            std::to_string(foreign.port()) + " belongs to another user)"}));

  // Must come after both attempts, since it ends the child. An empty string means that neither
  // remove_stale_file() nor the bridge sent it a single byte.
  EXPECT_EQ(foreign.finish(), "");
}

TEST(ListenerOwnerCheck, SeesOurOwnListener) {
  test::ScriptedListener ours({});
  EXPECT_EQ(listener_owner(ours.port()), ListenerOwner::Us);
  EXPECT_EQ(listener_owner(test::dead_port()), ListenerOwner::Nobody);
}

}  // namespace
}  // namespace velnor
