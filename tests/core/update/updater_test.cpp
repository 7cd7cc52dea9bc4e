// The updater end to end against a loopback server: each case is what a deployment or
// a network can do wrong, checked for its clear error and for what is left on disk.
#include "update/updater.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>

#include "support/scratch_dir.hpp"
#include "update/loopback_server.hpp"
#include "update/minisign_tool.hpp"

namespace velnor::update {
namespace {

namespace fs = std::filesystem;
using test::LoopbackServer;
using test::MinisignKey;
using test::Route;

const std::string kOldProgram = "\x7f" "ELF the program as installed";

// Builds the JSON that the server hands out as the update description. The signature is expected
// in base64, as signed_by() returns it, and the fixed notes come back from the check under "body".
std::string description(const std::string& version, const std::string& url, const std::string& signature) {
  return nlohmann::json{{"version", version},
                        {"notes", "- Faster piles\n- Fewer typos"},
                        {"date", "2026-01-02T03:04:05Z"},
                        {"linux", {{"url", url}, {"signature", signature}}}}
      .dump();
}

// The folder holds only the program after every step: no temporary file stays.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted to make them comparable
  // with an expected list.
  std::sort(names.begin(), names.end());
  return names;
}

// Shares the two key pairs across the suite, while GoogleTest builds a new fixture for each test,
// so routes, hit counts and both scratch folders start afresh. Within one test they are shared by
// its cases, which have to undo or replace what an earlier case set up.
class UpdaterFlow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The keys have a folder of their own that outlives the single tests, because each signing
    // reads the secret key file again.
    keys = new test::ScratchDir();
    key = new MinisignKey(keys->path(), "key");
    other = new MinisignKey(keys->path(), "other");
  }
  static void TearDownTestSuite() {
    delete key;
    delete other;
    delete keys;
  }
  static inline test::ScratchDir* keys = nullptr;
  static inline MinisignKey* key = nullptr;
  static inline MinisignKey* other = nullptr;

  void SetUp() override {
    fs::create_directory(install / "bin");
    test::write_text(target(), kOldProgram);
    // Mode 0750 includes execute bits, which a file freshly written through a stream does not get,
    // so a test can see whether an installation carried the mode over.
    fs::permissions(target(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  }
  fs::path target() const { return install / "bin" / "velnor"; }

  // Signs `bytes` (as a file of the scratch folder) with `with`, as the release named
  // by `comment` (the trusted comment; the deployment writes "version:<version>").
  std::string signed_by(const MinisignKey& with, const std::string& bytes, bool legacy = false,
                        const std::string& comment = "version:0.3.4") {
    // The counter gives each signing a new file name, so one package and its signature never
    // overwrite those made earlier in the same test.
    fs::path file = work / ("package-" + std::to_string(++signed_count));
    test::write_text(file, bytes);
    return test::base64(with.sign(file, legacy, comment));
  }

  // Points the updater at the scratch program and sets limits of a second or two, so that cases
  // waiting for a limit to run out end soon. The target callback captures the fixture, so an
  // updater made with these options must not be used after its test.
  UpdaterOptions options() {
    UpdaterOptions o;
    o.connect_timeout = std::chrono::seconds(2);
    o.slow_window = std::chrono::seconds(1);
    o.target = [this] { return target(); };
    return o;
  }
  // The running version is fixed at 0.3.3: a description of 0.3.4 offers an update and one of
  // 0.3.3 offers none. The returned Updater is built directly in the caller's variable, so it
  // needs neither copy nor move.
  Updater updater(const std::string& endpoint, UpdaterOptions o) {
    return Updater(Settings{endpoint, key->setting(), ""}, "0.3.3", std::move(o));
  }
  Updater updater(const std::string& endpoint) { return updater(endpoint, options()); }

  test::ScratchDir install;
  test::ScratchDir work;
  // Declared after the folders and so destroyed before them: its threads are joined while the
  // folders still exist.
  LoopbackServer server;
  int signed_count = 0;
};

// Each case takes a new updater through check, download and install until a step fails, then
// compares the failing step, its message and the files on disk. The signatures are made when a
// case's arrange runs, not when the table is built.
TEST_F(UpdaterFlow, InstallsOnlyASignedNewerProgramAndSaysClearlyWhyNot) {
  // Starts with the ELF magic bytes, without which a package is refused as no Linux program. The
  // padding brings it to 4118 bytes, so the first 100 are plainly a part of it.
  const std::string package = "\x7f" "ELF the next program " + std::string(4096, 'p');
  const std::string pkg_url = server.url("/velnor-0.3.4");
  enum Step { None, Check, Download, Install };
  struct Case {
    const char* name;
    std::function<std::string()> arrange;  // sets the routes, returns the endpoint
    Step fails;                             // None: installed
    const char* failure;
    bool no_update = false;  // the check finds nothing newer
    bool skip_download = false;
  };
  std::string described;
  // A default Route stands for the good package: only an Answer with status 200 and no body gets
  // the package filled in. A 404 with the body "gone", or a CutShort route, passes through
  // unchanged. The version is kept in `described` for the loop to compare with the check's answer.
  auto serve = [&](const std::string& version, const std::string& sig, Route pkg = Route{}) {
    described = version;
    if (pkg.body.empty() && pkg.kind == Route::Kind::Answer && pkg.status == 200) pkg.body = package;
    server.route("/velnor-0.3.4", pkg);
    server.route("/alpha/latest.json", Route{Route::Kind::Answer, 200, description(version, pkg_url, sig)});
    return server.url("/alpha/latest.json");
  };
  // In the truncated case the server announces 200 bytes, sends 100 and closes, and the expected
  // error speaks of the fetching, not of the signature. In the bad signature case the signed bytes
  // have one more x than the served ones.
  const Case cases[] = {
      {"a good package", [&] { return serve("0.3.4", signed_by(*key, package)); }, None, nullptr},
      {"a good package signed the legacy way", [&] { return serve("0.3.4", signed_by(*key, package, true)); }, None, nullptr},
      {"a bad signature", [&] { return serve("0.3.4", signed_by(*key, package + "x")); }, Download, "does not match its signature"},
      {"another key", [&] { return serve("0.3.4", signed_by(*other, package)); }, Download, "signed with another key"},
      {"a truncated package",
       [&] { return serve("0.3.4", signed_by(*key, package), Route{Route::Kind::CutShort, 200, package.substr(0, 100)}); },
       Download, "the package could not be fetched"},
      {"no description (404)", [&] { return server.url("/missing.json"); }, Check, "HTTP 404"},
      {"no package (404)",
       [&] { return serve("0.3.4", signed_by(*key, package), Route{Route::Kind::Answer, 404, "gone"}); },
       Download, "the package could not be fetched: the server answered HTTP 404"},
      {"a description that is not JSON",
       [&] {
         server.route("/alpha/latest.json", Route{Route::Kind::Answer, 200, "<html>maintenance</html>"});
         return server.url("/alpha/latest.json");
       },
       Check, "not JSON"},
      {"a version that is not newer", [&] { return serve("0.3.3", signed_by(*key, package)); }, Download,
       "no update to download", true},
      {"a server that never answers",
       [&] {
         // The server accepts the connection and keeps it open without a word, so only the
         // updater's own time limit can end the check.
         server.route("/alpha/latest.json", Route{Route::Kind::Silent, 200, "", 0});
         return server.url("/alpha/latest.json");
       },
       Check, "did not answer in time"},
      {"a description nested too deeply",
       [&] {
         // The thousand brackets are balanced and so form valid JSON; depth is the only ground for
         // refusing them.
         server.route("/alpha/latest.json", Route{Route::Kind::Answer, 200, std::string(1000, '[') + std::string(1000, ']')});
         return server.url("/alpha/latest.json");
       },
       Check, "nested too deeply"},
      {"a description over 64 KiB",
       [&] {
         // This is 66560 bytes, 1 KiB over the limit of 65536. Blanks alone are not JSON either,
         // so the expected message shows that the size is judged before the content.
         server.route("/alpha/latest.json", Route{Route::Kind::Answer, 200, std::string(65 * 1024, ' ')});
         return server.url("/alpha/latest.json");
       },
       Check, "larger than 64 KiB"},
      {"a package over 512 MiB",
       [&] {
         // Announces 600 MiB but sends a single byte, so the refusal has to come from the
         // announced length and not from counting what arrived.
         return serve("0.3.4", signed_by(*key, package), Route{Route::Kind::Announce, 200, "x", 600ull << 20});
       },
       Download, "larger than 512 MiB"},
      {"plain HTTP to another computer", [&] { return std::string("http://updates.example/alpha/latest.json"); },
       Check, "must come over HTTPS"},
      {"a package that is no program", [&] {
         // The text is signed with the right key and the right version, which leaves its content
         // as the only reason to refuse it.
         std::string text = "#!/bin/sh\necho not ELF\n";
         return serve("0.3.4", signed_by(*key, text), Route{Route::Kind::Answer, 200, text});
       },
       Download, "not a Linux program"},
      {"install before download", [&] { return serve("0.3.4", signed_by(*key, package)); }, Install,
       "no downloaded update to install", false, true},
      // A validly signed package is the release its signature names, and no other.
      {"an older signed package described as a newer release",
       [&] { return serve("99.0.0", signed_by(*key, package, false, "version:0.3.2")); }, Download,
       "the package is signed as version 0.3.2, not as the 99.0.0 the update description names"},
      {"a signature that names no version",
       [&] { return serve("0.3.4", signed_by(*key, package, false, "timestamp:1700000000\tfile:velnor")); }, Download,
       "the package's signature names no version"},
      {"a signature that names two versions",
       [&] { return serve("0.3.4", signed_by(*key, package, false, "version:0.3.4 version:0.3.5")); }, Download,
       "names no version"},
      {"a version among other fields of the comment",
       [&] { return serve("0.3.4", signed_by(*key, package, false, "timestamp:1700000000\tversion:0.3.4\tfile:velnor")); },
       None, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier case may have installed its package, so the old program is put back first;
    // otherwise the comparison at the end would say nothing about this case.
    test::write_text(target(), kOldProgram);
    const std::string endpoint = c.arrange();
    Updater u = updater(endpoint);
    std::string failure;
    Step failed_at = None;
    auto found = u.check();
    if (!found) {
      failed_at = Check;
      failure = found.error().message();
    } else {
      // A null answer means that nothing newer was found, which is no error. The loop goes on to
      // download() all the same, and that call must then refuse with "no update to download".
      EXPECT_EQ(found->is_null(), c.no_update);
      if (!found->is_null()) {
        EXPECT_EQ((*found)["version"], described);
        EXPECT_EQ((*found)["currentVersion"], "0.3.3");
        EXPECT_EQ((*found)["body"], "- Faster piles\n- Fewer typos");
      }
      // A default Status counts as success, so a case that skips the download goes straight to
      // install(), which has to notice by itself that nothing was fetched.
      Status step = c.skip_download ? Status{} : u.download();
      if (!step) {
        failed_at = Download;
        failure = step.error().message();
      } else {
        step = u.install();
        if (!step) {
          failed_at = Install;
          failure = step.error().message();
        }
      }
    }
    EXPECT_EQ(failed_at, c.fails) << failure;
    if (c.failure) {
      EXPECT_NE(failure.find(c.failure), std::string::npos) << failure;
      EXPECT_TRUE(failure.starts_with("update: ")) << failure;
    }
    // Whatever step failed, the program must be the old one byte for byte; only a case with no
    // failing step may leave the new one.
    EXPECT_EQ(test::read_text(target()), c.fails == None ? package : kOldProgram);
    EXPECT_EQ(names_in(install / "bin"), std::vector<std::string>{"velnor"});
  }
}

// The download and the installation act on the latest check's answer: a release
// withdrawn since (the next check finds nothing newer) is neither fetched nor installed.
TEST_F(UpdaterFlow, AReleaseWithdrawnSinceTheCheckIsNotDownloadedNorInstalled) {
  const std::string package = "\x7f" "ELF the next program";
  const std::string latest = "/alpha/latest.json";
  server.route("/p", Route{Route::Kind::Answer, 200, package});
  const Route offered{Route::Kind::Answer, 200, description("0.3.4", server.url("/p"), signed_by(*key, package))};
  // Differs from the offered description only in its version, which equals the running one. The
  // package stays reachable and properly signed, so nothing but the latest check's answer can hold
  // it back.
  const Route withdrawn{Route::Kind::Answer, 200, description("0.3.3", server.url("/p"), signed_by(*key, package))};

  server.route(latest, offered);
  Updater before_download = updater(server.url(latest));
  ASSERT_FALSE(before_download.check()->is_null());
  server.route(latest, withdrawn);
  EXPECT_TRUE(before_download.check()->is_null());
  auto fetched = before_download.download();
  ASSERT_FALSE(fetched.ok());
  EXPECT_NE(fetched.error().message().find("no update to download"), std::string::npos);
  // The error alone would not show that the package was left alone; the server's count proves that
  // no request for it was made.
  EXPECT_EQ(server.hits("/p"), 0);

  server.route(latest, offered);
  // A new updater, so the second half starts without anything remembered from the first.
  Updater before_install = updater(server.url(latest));
  ASSERT_FALSE(before_install.check()->is_null());
  ASSERT_TRUE(before_install.download().ok());
  server.route(latest, withdrawn);
  // The package is already downloaded at this point, and a check that finds nothing newer must
  // make it unavailable to install().
  EXPECT_TRUE(before_install.check()->is_null());
  auto installed = before_install.install();
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().message().find("no downloaded update to install"), std::string::npos);
  EXPECT_EQ(test::read_text(target()), kOldProgram);
}

// A package that comes too slowly, or never whole, ends with a clear error, on the real
// clock with short limits: one below the floor on speed, one above it but past the
// deadline (each announces 500 MiB it never sends). Each case leaves the other limit
// out of reach, so that a busy machine cannot make one pass for the other.
TEST_F(UpdaterFlow, ADownloadTooSlowOrTooLongEnds) {
  const std::string package = "\x7f" "ELF the next program";
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  struct Case {
    const char* name;
    Route route;
    seconds slow_window;
    milliseconds deadline;
    const char* failure;
  };
  // The first route sends 2 bytes a second against a floor of 1024, with the deadline two minutes
  // away. The second sends 1024 bytes every 100 ms, about ten times the floor, and meets its
  // deadline after 1.5 seconds, long before the 60-second window has passed.
  const Case cases[] = {
      {"two bytes a second", Route{Route::Kind::Trickle, 200, "", 500ull << 20, 2, milliseconds(1000)}, seconds(1),
       milliseconds(120000), "came slower than 1 KiB a second"},
      {"fast enough, for too long", Route{Route::Kind::Trickle, 200, "", 500ull << 20, 1024, milliseconds(100)},
       seconds(60), milliseconds(1500), "did not arrive within 1500 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.route("/slow", c.route);
    server.route("/alpha/latest.json",
                 Route{Route::Kind::Answer, 200, description("0.3.4", server.url("/slow"), signed_by(*key, package))});
    UpdaterOptions o = options();
    o.package_min_speed = 1024;
    o.slow_window = c.slow_window;
    o.package_deadline = c.deadline;
    Updater u = updater(server.url("/alpha/latest.json"), o);
    ASSERT_TRUE(u.check().ok());
    auto fetched = std::async(std::launch::async, [&] { return u.download(); });
    // Sixty seconds is far more than either expected limit needs, yet half of the first case's
    // deadline, so a slow download stopped only by that deadline would fail here.
    ASSERT_EQ(fetched.wait_for(seconds(60)), std::future_status::ready) << "the download never ended";
    Status done = fetched.get();
    ASSERT_FALSE(done.ok());
    EXPECT_NE(done.error().message().find(c.failure), std::string::npos) << done.error().message();
  }
  EXPECT_EQ(test::read_text(target()), kOldProgram);
}

// Steps run on the updater's own threads; a check asked while one runs is answered by
// that one, with one request to the service.
TEST_F(UpdaterFlow, ASecondCheckWhileOneRunsJoinsIt) {
  const std::string package = "\x7f" "ELF the next program";
  server.route("/alpha/latest.json",
               Route{Route::Kind::Held, 200, description("0.3.4", server.url("/p"), signed_by(*key, package))});
  Updater u = updater(server.url("/alpha/latest.json"));
  std::mutex mutex;
  std::vector<std::string> answers;
  std::condition_variable answered;
  // Runs on the updater's threads, so the answers are guarded by the mutex. An error is stored as
  // its message, which makes a failed check show up in the comparison instead of going missing.
  auto record = [&](Result<nlohmann::json> found) {
    std::lock_guard lock(mutex);
    answers.push_back(found ? found->value("version", "none") : found.error().message());
    answered.notify_all();
  };
  u.run("check", record);
  // Waits up to 2 seconds (200 times 10 ms) for the first request. The server counts a request
  // before it holds the answer back, so a count of 1 means that the first check is under way and
  // cannot finish yet.
  for (int i = 0; i < 200 && server.hits("/alpha/latest.json") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server.hits("/alpha/latest.json"), 1);
  u.run("check", record);
  u.run("check", record);
  // The release is lasting: a second request, had one been sent, would be answered at once and
  // show in the hit count below rather than hang.
  server.release();
  std::unique_lock lock(mutex);
  // Waiting gives up the mutex, which the callbacks need in order to add their answers; all three
  // callers must get one.
  ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(20), [&] { return answers.size() == 3; }));
  EXPECT_EQ(answers, (std::vector<std::string>{"0.3.4", "0.3.4", "0.3.4"}));
  EXPECT_EQ(server.hits("/alpha/latest.json"), 1);
  lock.unlock();

  std::vector<std::string> unknown;
  // The result is read right after run() without a lock or a wait, so this relies on an unknown
  // step being answered on the calling thread before run() returns.
  u.run("rewind", [&](Result<nlohmann::json> r) { unknown.push_back(r ? "ok" : r.error().message()); });
  EXPECT_EQ(unknown, std::vector<std::string>{"update: the updater has no step rewind"});
}

// A program the package manager installed, or one that cannot be written: the check
// still finds the release, but its package is never fetched, and the page is told why.
TEST_F(UpdaterFlow, AProgramThatCannotBeReplacedDownloadsNothing) {
  const std::string package = "\x7f" "ELF the next program";
  server.route("/p", Route{Route::Kind::Answer, 200, package});
  server.route("/alpha/latest.json",
               Route{Route::Kind::Answer, 200, description("0.3.4", server.url("/p"), signed_by(*key, package))});
  const fs::path list = work / "velnor.list";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* word;
    const char* refusal;
  };
  const Case cases[] = {
      {"listed by the package manager", [&] { test::write_text(list, target().string() + "\n"); }, "package",
       "the system's package manager updates it"},
      {"a read-only copy of the writer's",
       [&] { fs::permissions(target(), fs::perms::owner_read | fs::perms::owner_exec); }, "unwritable",
       "cannot be written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the previous case, so that each one meets a single obstacle: without this, the list
    // from the first case would still be there in the second. Removing a file that does not exist
    // is no error.
    fs::remove(list);
    fs::permissions(target(), fs::perms::owner_all);
    c.arrange();
    UpdaterOptions o = options();
    o.packaged_files = list;
    Updater u = updater(server.url("/alpha/latest.json"), std::move(o));
    EXPECT_EQ(u.replaceability(), c.word);
    // The check must still find the release; being unable to replace the program stops only the
    // steps after it.
    ASSERT_FALSE(u.check()->is_null());
    Status downloaded = u.download();
    ASSERT_FALSE(downloaded.ok());
    EXPECT_NE(downloaded.error().message().find(c.refusal), std::string::npos) << downloaded.error().message();
    // The cases share one server and its counts are never reset, so zero here covers the earlier
    // cases as well.
    EXPECT_EQ(server.hits("/p"), 0);
    EXPECT_EQ(test::read_text(target()), kOldProgram);
  }
  // The counterpart to the cases: with the list gone and the program writable again, the same
  // settings must give "yes", which shows that the refusals came from what each case arranged.
  UpdaterOptions o = options();
  o.packaged_files = list;
  fs::remove(list);
  fs::permissions(target(), fs::perms::owner_all);
  EXPECT_EQ(updater(server.url("/alpha/latest.json"), std::move(o)).replaceability(), "yes");
}

TEST_F(UpdaterFlow, TheInstalledProgramKeepsItsPermissions) {
  const std::string package = "\x7f" "ELF the next program";
  server.route("/p", Route{Route::Kind::Answer, 200, package});
  // The trusted comment is given here because signed_by() names 0.3.4 by default, and a package
  // signed as another version than the one described is refused at the download.
  server.route("/alpha/latest.json",
               Route{Route::Kind::Answer, 200,
                     description("0.4.0", server.url("/p"), signed_by(*key, package, false, "version:0.4.0"))});
  Updater u = updater(server.url("/alpha/latest.json"));
  ASSERT_TRUE(u.check().ok());
  ASSERT_TRUE(u.download().ok());
  ASSERT_TRUE(u.install().ok());
  // The mask keeps the nine permission bits for owner, group and others; what remains must equal
  // the 0750 that SetUp gave the old program.
  EXPECT_EQ(fs::status(target()).permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  // The first installation uses up the downloaded package, so a second call has nothing left to
  // install and must fail.
  EXPECT_FALSE(u.install().ok()) << "a package installs once";
}

}  // namespace
}  // namespace velnor::update
