/*
 * Checks what the core does with the two run events it gets from the platform: documents to open,
 * and exit. Opened URLs are sorted into books and manuscripts, queued in Pending, and announced
 * through the shell with one event for each kind. Exit stops the assistant server on the
 * io_context and returns after that stop is complete. The fixture makes a fresh folder with one
 * file for each kind of name and registers Pending before a test sends an event.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fstream>

#include "app/run_events.hpp"
#include "library/pending.hpp"
#include "mcp/mcp_state.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <atomic>
#include <thread>

namespace velnor {
namespace {

namespace fs = std::filesystem;

struct RecordingShell : Shell {
  std::vector<std::string> events;
  std::optional<std::string> emit(std::string_view event, const OrderedJson& payload,
                                  std::string_view window) override {
    EXPECT_TRUE(payload.is_null());
    EXPECT_TRUE(window.empty());  // every window
    events.emplace_back(event);
    return std::nullopt;
  }
  void capture_window(std::string, std::function<void(Result<WindowImage>)> done) override {
    done(Error::capture("none"));
  }
};

struct OpenDocuments : ::testing::Test {
  // The order of the members counts: services is built from io, pool and shell, so they come first
  // and are destroyed after it.
  fs::path dir;
  asio::io_context io;
  asio::thread_pool pool{1};
  RecordingShell shell;
  Services services{io.get_executor(), pool, &shell};
  std::shared_ptr<Pending> pending = std::make_shared<Pending>();

  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array.
    char tmpl[] = "/tmp/velnor-open-XXXXXX";
    dir = mkdtemp(tmpl);
    for (const char* name : {"Book one.velnor", "b.docx", "c.pdf", "d.velnor"}) {
      std::ofstream(dir / name) << "x";
    }
    services.manage(pending);
  }
  void TearDown() override {
    // The pool is joined first, so that no task is still using the folder when it is removed.
    pool.join();
    fs::remove_all(dir);
  }
  // The name must already be percent-encoded; nothing is escaped here.
  std::string url(const std::string& encoded_name) { return "file://" + dir.string() + "/" + encoded_name; }
};

TEST_F(OpenDocuments, BookAndManuscriptEmitEachEventOnceInOrder) {
  // The manuscript comes first in the list, yet the event for books goes out first, and two books
  // raise one event between them.
  handle_run_event(services, RunEvent::open_documents({url("b.docx"), url("Book%20one.velnor"), url("d.velnor")}));
  EXPECT_EQ(shell.events, (std::vector<std::string>{"library://opened", "import://opened"}));
  EXPECT_EQ(pending->take_books(), (std::vector<fs::path>{dir / "Book one.velnor", dir / "d.velnor"}));
  EXPECT_EQ(pending->take_manuscripts(), (std::vector<fs::path>{dir / "b.docx"}));
}

TEST_F(OpenDocuments, OtherKindsAndForeignUrlsQueueNothing) {
  // Each URL fails for a reason of its own: a kind that is not opened, a foreign host, a scheme
  // other than file, and a NUL in the name.
  handle_run_event(services, RunEvent::open_documents({url("c.pdf"), "file://elsewhere" + dir.string() + "/d.velnor",
                                   "https://localhost/d.velnor", url("d%00.velnor")}));
  EXPECT_TRUE(shell.events.empty());
  EXPECT_TRUE(pending->take_books().empty());
  EXPECT_TRUE(pending->take_manuscripts().empty());
}

TEST_F(OpenDocuments, LocalhostHostIsAccepted) {
  handle_run_event(services, RunEvent::open_documents({"file://localhost" + dir.string() + "/d.velnor"}));
  EXPECT_EQ(shell.events, (std::vector<std::string>{"library://opened"}));
}

struct StoppableServer : McpServer {
  // Belongs to the test, which must keep the flag alive until the stop has run.
  std::atomic<bool>* stopped;
  explicit StoppableServer(std::atomic<bool>* s) : stopped(s) {}
  std::uint16_t port() const override { return 4242; }
  std::string token() const override { return "t"; }
  Result<std::string> regenerate_token() override { return std::string("t"); }
  void respond(std::uint64_t, nlohmann::json) override {}
  asio::awaitable<void> shutdown() override {
    *stopped = true;
    co_return;
  }
};

TEST_F(OpenDocuments, ExitStopsTheAssistantServerToCompletion) {
  auto mcp = std::make_shared<McpState>(dir / "mcp.json");
  std::ofstream(dir / "mcp.json") << R"({"port":4242,"token":"t"})";
  std::atomic<bool> stopped{false};
  mcp->server = std::make_shared<StoppableServer>(&stopped);
  services.manage(mcp);
  // The exit blocks its caller until the shutdown coroutine has run on io, so another thread must
  // be running io. The work guard keeps that thread from returning before the coroutine is posted,
  // and the two seconds bound its run.
  std::thread worker([this] {
    auto guard = asio::make_work_guard(io);
    io.run_for(std::chrono::seconds(2));
  });
  run_event_callback(services, RunEvent::exit());  // returns once the stop has run
  // Ends the worker's run early; the guard would otherwise hold it for the full two seconds.
  io.stop();
  worker.join();
  EXPECT_TRUE(stopped);
  EXPECT_EQ(mcp->server, nullptr);
  EXPECT_FALSE(fs::exists(dir / "mcp.json"));  // it named this server
  EXPECT_TRUE(shell.events.empty());
}

}  // namespace
}  // namespace velnor
