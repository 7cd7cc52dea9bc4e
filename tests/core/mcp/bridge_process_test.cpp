// `velnor --mcp` as an assistant starts it: through pipes, with no mcp.json, no display
// and no session bus.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include "mcp/closed.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_dir.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

struct Ran {
  // Stays -1 when the program cannot be started, and is also -1 when a signal ends it, so a check
  // for 0 catches both.
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kib = 0;  // the bridge's peak resident memory
};

// Runs the bridge with `input` on standard input and nothing but `env` in its environment.
Ran run_bridge(const std::string& input, std::vector<std::string> env) {
  // Plain files serve as the three streams. The child can write any amount while this process only
  // waits for it; with pipes that nobody reads, a large output would block both. The folder goes
  // when the function returns, so the outputs are read into the result first.
  test::ScratchDir io;
  const fs::path in = io.path() / "in", out = io.path() / "out", err = io.path() / "err";
  test::write_bytes(in, input);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const std::string binary = std::string(VELNOR_BINARY_DIR) + "/velnor";
  // posix_spawn wants pointers to non-const characters but does not change the strings, which
  // allows the casts.
  std::vector<char*> argv{const_cast<char*>(binary.c_str()), const_cast<char*>("--mcp"), nullptr};
  std::vector<char*> envp;
  // The pointers lead into the strings of env, which is a copy owned by this function and outlives
  // the spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Ran ran;
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno, so anything but 0 is a failure.
  if (posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) return ran;
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // wait4 gives the resource usage of this one child, which waitpid does not; on Linux ru_maxrss
  // is in KiB.
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  ran.max_rss_kib = usage.ru_maxrss;
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = test::read_bytes(out);
  ran.err = test::read_bytes(err);
  return ran;
}

struct BridgeProcess : ::testing::Test {
  test::ScratchDir home;
  // HOME is a fresh scratch folder, so the bridge finds no mcp.json there and stays offline.
  // Nothing is inherited from the test's own environment, which keeps its locale and session out;
  // a test adds what it needs through more.
  std::vector<std::string> env(std::vector<std::string> more = {}) {
    std::vector<std::string> all{"HOME=" + home.path().string(), "PATH=/usr/bin:/bin"};
    all.insert(all.end(), more.begin(), more.end());
    return all;
  }
  void SetUp() override {
    // A failed assertion in SetUp keeps the test body from running, so a missing program is
    // reported once and clearly.
    ASSERT_TRUE(fs::exists(std::string(VELNOR_BINARY_DIR) + "/velnor")) << "build the velnor executable first";
  }
};

const std::string kReason = "mcp bridge: Velnor is not reachable (no mcp.json)\n";

TEST_F(BridgeProcess, AnswersOfflineLineByLine) {
  // The input mixes both kinds of line end, blank lines, a notification, unreadable text and a
  // last line that stops at the end of input.
  const std::string input =
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\",\"params\":{}}\r\n"
      "\n   \t\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"tools/list\"}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":3,\"method\":\"tools/call\",\"params\":{\"name\":\"x\"}}\n"
      "{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"resources/list\"}\n"
      "not json\n"
      "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}";  // the last line has no line end
  Ran ran = run_bridge(input, env());
  EXPECT_EQ(ran.status, 0);
  const std::string closed(closed::kEnglish);
  // Six answers come out in input order, each on its own line with sorted keys. The blank lines
  // and the notification get none, and the unreadable line gets a null id.
  EXPECT_EQ(ran.out,
            "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"capabilities\":{\"tools\":{}},\"instructions\":\"" + closed +
                "\",\"protocolVersion\":\"2025-06-18\",\"serverInfo\":{\"name\":\"Velnor\",\"version\":\"0.3.3\"}}}\n"
                "{\"error\":{\"code\":-32603,\"message\":\"" + closed + "\"},\"id\":2,\"jsonrpc\":\"2.0\"}\n"
                "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"" + closed +
                "\",\"type\":\"text\"}],\"isError\":true}}\n"
                "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":4,\"jsonrpc\":\"2.0\"}\n"
                "{\"error\":{\"code\":-32700,\"message\":\"Parse error\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"
                "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < ran.err.size();) {
    auto end = ran.err.find('\n', at);
    lines.push_back(ran.err.substr(at, end - at));
    at = end + 1;
  }
  // One line for each of the seven lines that are not blank. The notification is among them, as it
  // too is tried on the server. Index 5 is the text that is not JSON, which is never sent and so
  // has its own message.
  ASSERT_EQ(lines.size(), 7u) << ran.err;
  for (std::size_t i : {0u, 1u, 2u, 3u, 4u, 6u}) EXPECT_EQ(lines[i] + "\n", kReason) << i;
  EXPECT_TRUE(lines[5].starts_with("mcp bridge: ignored a line that is not JSON: ")) << lines[5];
}

// Standard input is UTF-8: a line that is not ends the run as a failed read, without a
// word, after answering what came before it.
TEST_F(BridgeProcess, EndsSilentlyOnALineThatIsNotUtf8) {
  // The byte 0xff cannot occur in UTF-8. The valid request after it must stay unanswered, which
  // shows that the run ended there and did not just skip a line.
  Ran ran = run_bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":\"\xff\",\"method\":\"ping\"}\n"
                       "{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}\n",
                       env());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(ran.err, kReason);
}

// A message longer than the server would take is answered with the server's own
// refusal of such a body, never held whole, and the bridge reads on.
TEST_F(BridgeProcess, AnswersAnOversizedMessageAndReadsOn) {
  // 64 MiB is far above the limit of 1048576 bytes, and large enough to stand out in the peak
  // memory if it were held.
  const std::string padding(64u << 20, 'x');
  Ran ran = run_bridge("{\"jsonrpc\":\"2.0\",\"id\":9,\"method\":\"ping\",\"params\":{\"pad\":\"" + padding +
                           "\"}}\n{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"ping\"}\n",
                       env());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out,
            "{\"error\":{\"code\":-32000,\"message\":\"Payload Too Large: request body exceeds 1048576 bytes\"},"
            "\"id\":null,\"jsonrpc\":\"2.0\"}\n"
            "{\"id\":5,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  // kReason appears once, for the ping: the long message is refused before any attempt to reach
  // the server.
  EXPECT_EQ(ran.err, "mcp bridge: a message over 1048576 bytes is not sent\n" + kReason);
  const Ran idle = run_bridge("", env());
  // A run without input gives the program's own footprint. The long message may add less than 16
  // MiB to it, a quarter of its size.
  EXPECT_LT(ran.max_rss_kib - idle.max_rss_kib, 16 * 1024) << "the bridge held the long line";
}

// LC_ALL is set but empty, so it must be passed over and LANG must decide.
TEST_F(BridgeProcess, SpeaksFrenchWhenTheLocaleDoes) {
  Ran ran = run_bridge("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"x\"}}\n",
                       env({"LC_ALL=", "LANG=fr_FR.UTF-8"}));
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"content\":[{\"text\":\"" +
                         std::string(closed::kFrench) + "\",\"type\":\"text\"}],\"isError\":true}}\n");
  EXPECT_EQ(ran.err, kReason);
}

// No message means no attempt to connect, so even the missing mcp.json goes unmentioned.
TEST_F(BridgeProcess, EndsAtOnceOnEmptyInput) {
  Ran ran = run_bridge("", env());
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");
}

}  // namespace
}  // namespace velnor
