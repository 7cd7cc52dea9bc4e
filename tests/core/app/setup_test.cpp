/*
 * Checks the start of the core: resolving the folders from the environment, then setup_hook, which
 * registers the shared state, clears what earlier runs left behind, opens the library and queues
 * the files named on the command line. Each test runs in a temporary HOME, so the default folders
 * fall inside it and the user's own files stay out of reach. After a successful setup the library
 * watch must be stopped and the pool joined before the folder is deleted.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "export/preview_state.hpp"
#include "identity/identity_state.hpp"
#include "app/setup.hpp"
#include "library/library_state.hpp"
#include "library/pending.hpp"
#include "mcp/mcp_state.hpp"

namespace velnor {
namespace {

namespace fs = std::filesystem;

// A temporary HOME with the XDG variables cleared, restored afterwards.
struct TempHome : ::testing::Test {
  fs::path home;
  std::string saved_home, saved_data, saved_config;

  static std::string get(const char* n) {
    const char* v = std::getenv(n);
    // An unset variable reads as empty, and put turns empty back into unset, so a variable that
    // was not set before the test is not set after it.
    return v ? v : "";
  }
  static void put(const char* n, const std::string& v) {
    if (v.empty()) {
      unsetenv(n);
    } else {
      setenv(n, v.c_str(), 1);
    }
  }
  void SetUp() override {
    char tmpl[] = "/tmp/velnor-setup-XXXXXX";
    home = mkdtemp(tmpl);
    // The old values are read before the first put overwrites them.
    saved_home = get("HOME");
    saved_data = get("XDG_DATA_HOME");
    saved_config = get("XDG_CONFIG_HOME");
    put("HOME", home.string());
    // With the XDG variables unset, the data folder falls back to .local/share below HOME. A value
    // left over from the session would lead the test to real data.
    put("XDG_DATA_HOME", "");
    put("XDG_CONFIG_HOME", "");
  }
  void TearDown() override {
    put("HOME", saved_home);
    put("XDG_DATA_HOME", saved_data);
    put("XDG_CONFIG_HOME", saved_config);
    fs::remove_all(home);
  }
};

using SetupHook = TempHome;

// Creates the missing parent folders first, because an ofstream does not, and would fail without a
// word.
void test_write(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << "bytes";
}

TEST_F(SetupHook, ResolvesTheFoldersFromTheEnvironment) {
  auto paths = resolve_setup_paths();
  ASSERT_TRUE(paths.ok());
  EXPECT_EQ(paths->library_folder, home / "Documents" / "Velnor");
  EXPECT_EQ(paths->data_folder, home / ".local/share/app.velnor.Velnor");
  EXPECT_EQ(paths->index_path, home / ".local/share/app.velnor.Velnor/library.json");

  // The folders are resolved anew on each call, so the second call sees the file just written and
  // follows its documents folder.
  fs::create_directories(home / ".config");
  std::ofstream(home / ".config/user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Écrits\"\n";
  EXPECT_EQ(resolve_setup_paths()->library_folder, home / "Écrits" / "Velnor");

  // HOME is set in the process at this point, so the failure shows that an explicit FolderEnv is
  // used as given, with no fallback to the real environment.
  EXPECT_FALSE(resolve_setup_paths(FolderEnv{}).ok());
}

TEST_F(SetupHook, RegistersTheStateAndQueuesTheCommandLine) {
  fs::path data = home / ".local/share/app.velnor.Velnor";
  fs::create_directories(data);
  // Stands for a server of an earlier run that ended without cleaning up; setup has to remove the
  // file.
  std::ofstream(data / "mcp.json") << R"({"port":1,"token":"left by a crash"})";
  std::ofstream(home / "A.velnor") << "x";
  std::ofstream(home / "notes.txt") << "x";

  asio::io_context io;
  asio::thread_pool pool(1);
  Services services(io.get_executor(), pool, nullptr);
  // Four arguments, two results: the book and the text file are queued, while the option and the
  // path to a file that does not exist are passed over without making setup fail.
  Status status = setup_hook(services, {(home / "A.velnor").string(), "--MCP",
                                        (home / "notes.txt").string(), (home / "gone.velnor").string()});
  ASSERT_TRUE(status.ok()) << status.error().message();

  auto* dirs = services.try_state<DataDirs>();
  ASSERT_NE(dirs, nullptr);
  EXPECT_EQ(dirs->journal_dir, data / "journal");
  EXPECT_NE(services.try_state<PreviewState>(), nullptr);
  EXPECT_NE(services.try_state<IdentityState>(), nullptr);
  EXPECT_NE(services.try_state<McpState>(), nullptr);
  EXPECT_FALSE(fs::exists(data / "mcp.json"));  // nothing answers on its port

  EXPECT_NE(services.try_state<LibraryState>(), nullptr);
  // The test never creates this folder; opening the library does.
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "Velnor"));
  EXPECT_NE(services.try_state<LibraryWatch>(), nullptr);

  auto* pending = services.try_state<Pending>();
  ASSERT_NE(pending, nullptr);
  auto books = pending->take_books();
  ASSERT_EQ(books.size(), 1u);
  EXPECT_EQ(books[0], home / "A.velnor");
  auto manuscripts = pending->take_manuscripts();
  ASSERT_EQ(manuscripts.size(), 1u);
  EXPECT_EQ(manuscripts[0], home / "notes.txt");
  // The watch that setup started is stopped before the pool is joined and before TearDown deletes
  // the folder it watches.
  stop_library_watch(services);
  pool.join();
}

// A save killed midway leaves its temporary file: the next start removes our own
// leftovers wherever we write, and nothing else.
TEST_F(SetupHook, StartRemovesTheUnfinishedWritesOfEarlierRuns) {
  const fs::path data = home / ".local/share/app.velnor.Velnor";
  const fs::path library = home / "Documents" / "Velnor";
  // One or two leftovers for each folder the core writes to, including a book's own folder below
  // backups. They are hidden files that end in .writing, or a .duplicating- file that ends in
  // .tmp.
  const std::vector<fs::path> leftovers = {
      library / ".Night.velnor.writing",       library / ".duplicating-0a0a.tmp",
      data / ".library.json.writing",          data / "journal" / ".b1.journal.writing",
      data / "trash" / ".b1.json.writing",     data / "backups" / "b1" / ".before-format-1.velnor.writing",
      data / "pending-imports" / ".p1.writing"};
  // Near misses that must stay: a finished book, a hidden file without the ending, a finished
  // journal, and a file with the right ending outside the core's folders.
  const std::vector<fs::path> others = {library / "Night.velnor", library / ".hidden", data / "journal" / "b1.journal",
                                        home / ".Elsewhere.writing"};
  for (const auto& p : leftovers) test_write(p);
  for (const auto& p : others) test_write(p);
  // Both groups are set back by the same five minutes, so age cannot explain why one goes and the
  // other stays.
  for (const auto& p : leftovers) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));
  for (const auto& p : others) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5));

  asio::io_context io;
  asio::thread_pool pool(1);
  Services services(io.get_executor(), pool, nullptr);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_hook(services, {}).ok());
  const std::string err = ::testing::internal::GetCapturedStderr();
  for (const auto& p : leftovers) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : others) EXPECT_TRUE(fs::exists(p)) << p;
  // The removal must leave a trace on stderr that names the full path, quoted; the first leftover
  // stands for the rest.
  EXPECT_NE(err.find("an unfinished write of an earlier run is removed: \"" + leftovers[0].string() + "\""),
            std::string::npos)
      << err;
  stop_library_watch(services);
  pool.join();
}

TEST_F(SetupHook, ALibraryThatCannotOpenIsFatal) {
  // A regular file named Documents makes it impossible to create the folder Documents/Velnor, so
  // the library cannot open.
  std::ofstream(home / "Documents") << "a file where the folder should be";
  asio::io_context io;
  asio::thread_pool pool(1);
  Services services(io.get_executor(), pool, nullptr);
  Status status = setup_hook(services, {});
  EXPECT_FALSE(status.ok());
  // The failed library must not be registered, or a command could find a state that never opened.
  EXPECT_EQ(services.try_state<LibraryState>(), nullptr);
  EXPECT_EQ(services.try_state<Pending>(), nullptr);  // no later step ran
  pool.join();
}

}  // namespace
}  // namespace velnor
