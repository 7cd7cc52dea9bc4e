/*
 * Runs a Node child process and turns each book JSON handed to it into a PDF, over a socket pair
 * that carries length-prefixed frames. A caller in lay_out queues a job and blocks on its future,
 * while the worker thread in serve takes the jobs in order and has run send and read the frames.
 * The mutex guards just the queue and the quit flag; the socket, the abandoned mark and the last
 * layout's time belong to the worker and need no lock. The process id is atomic because other
 * threads may ask for it. When an exchange breaks off midway the child is ended, as its stream can
 * no longer be matched to a request.
 */
#include "export/typesetter.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <future>
#include <nlohmann/json.hpp>

#include "export/assets.hpp"
#include "export/bound_spaces.hpp"

namespace velnor::exports {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Lives on the stack of lay_out, which waits for `done`; the two pointers are borrowed from that
// caller and hold until the promise is fulfilled.
struct Typesetter::Job {
  const std::string* book_json = nullptr;
  const StillWanted* wanted = nullptr;
  std::promise<Result<std::optional<Compiled>>> done;
  Clock::time_point started{};
};

namespace {

// Length first, as four bytes with the lowest one in front, then the content: 258 bytes are
// announced as 02 01 00 00. read_frame undoes the same layout.
std::string frame_of(std::string_view bytes) {
  std::string out;
  out.reserve(4 + bytes.size());
  auto n = static_cast<std::uint32_t>(bytes.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  out.append(bytes);
  return out;
}

// The program named, looked up on the search path when it has no slash; empty when
// it is not there.
fs::path find_program(const fs::path& program) {
  // A path with a folder is not checked here; if it is wrong, start reports the failed exec.
  if (program.has_parent_path()) return program;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    // The last entry has no colon: substr up to npos then takes all that is left, and the loop
    // breaks after trying it.
    std::size_t colon = dirs.find(':');
    fs::path dir(std::string(dirs.substr(0, colon)));
    fs::path candidate = dir / program;
    // An empty entry is skipped instead of standing for the current folder.
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

// Gives the pages of `bytes` that lie wholly inside it back to the system: they are
// part of the executable's image, read again from it if ever needed.
void release_pages(std::string_view bytes) {
  auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so that pages shared with neighbouring data stay.
  // With pages of 4096, data at 5000 of 10000 bytes gives 8192 to 12288, which is one page; data
  // that covers no whole page gives nothing to release.
  auto begin = (reinterpret_cast<std::uintptr_t>(bytes.data()) + page - 1) / page * page;
  auto end = (reinterpret_cast<std::uintptr_t>(bytes.data()) + bytes.size()) / page * page;
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

std::string exit_text(int status) {
  if (WIFEXITED(status)) return "the typesetting helper ended (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  if (WIFSIGNALED(status)) return "the typesetting helper was killed (signal " + std::to_string(WTERMSIG(status)) + ")";
  return "the typesetting helper ended";
}

// Rounded down to whole milliseconds and capped at one minute, so poll can time out before the
// deadline. That is why the callers look at the clock as well before they call the helper hung.
int millis_until(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > 60000 ? 60000 : static_cast<int>(left);
}

}  // namespace

HelperSetup HelperSetup::embedded() {
  HelperSetup setup;
  setup.script = helper_script();
  setup.engine = typesetting_engine();
  setup.template_text = layout_template();
  setup.fonts = embedded_fonts();
  return setup;
}

Typesetter::Typesetter(HelperSetup setup) : setup_(std::move(setup)) {
  // Started in the body, when the members the thread uses have been constructed.
  worker_ = std::thread([this] { serve(); });
}

// Jobs already queued are still run before the thread ends, so the join can take as long as they
// do.
Typesetter::~Typesetter() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

pid_t Typesetter::helper_pid() const { return pid_.load(); }

Result<std::optional<Compiled>> Typesetter::lay_out(const std::string& book_json, const StillWanted& wanted) {
  Job job;
  job.book_json = &book_json;
  job.wanted = &wanted;
  auto result = job.done.get_future();
  {
    std::lock_guard lock(mutex_);
    // The queue holds a pointer into this stack frame, so this call must not return before the
    // worker has set the result; get() below waits for that.
    jobs_.push_back(&job);
  }
  wake_.notify_all();
  return result.get();
}

void Typesetter::serve() {
  while (true) {
    Job* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return quitting_ || !jobs_.empty(); });
      // Quitting alone does not end the loop: it ends once the queue is empty, so no caller is
      // left waiting on its future.
      if (jobs_.empty()) break;
      job = jobs_.front();
      jobs_.pop_front();
    }
    // Run without the lock, so that others can queue while a layout is under way.
    job->done.set_value(run(*job));
  }
  stop_helper();
}

// Ends the helper before the error is handed back. A late or half-read answer would otherwise be
// taken for the answer to the next layout; with the process id cleared, the next run starts a new
// helper.
Error Typesetter::stopped(const std::string& why) {
  stop_helper();
  return Error::export_failed("the layout stopped: " + why);
}

Result<std::optional<Compiled>> Typesetter::run(Job& job) {
  // A job that lost its purpose while queued is answered with no document, before any helper is
  // started. An empty function counts as still wanted.
  if (*job.wanted && !(*job.wanted)()) return std::optional<Compiled>();
  // Taken before a possible start, so the time kept in last_layout_ includes starting the helper
  // when that was needed.
  job.started = Clock::now();
  abandoned_ = false;
  if (!helper_alive()) {
    Status started = start();
    if (!started) return std::move(started).error();
  }
  // One deadline covers sending the book and reading both answer frames; a start before it has its
  // own.
  Clock::time_point deadline = Clock::now() + setup_.answer_within;
  Status sent = send_frame(frame_of(R"({"op":"layout"})") + frame_of(*job.book_json), deadline);
  if (!sent) return std::move(sent).error();
  auto header_bytes = read_frame(deadline, &job);
  // read_frame returns an error in both cases; abandoned_ tells a layout given up on, which is no
  // failure, from a helper that broke.
  if (!header_bytes && abandoned_) return std::optional<Compiled>();
  if (!header_bytes) return std::move(header_bytes).error();
  // Parsing without exceptions: bad JSON gives a discarded value, which is not an object and is
  // refused on the next line.
  nlohmann::json header = nlohmann::json::parse(*header_bytes, nullptr, false);
  if (!header.is_object()) return stopped("the typesetting helper answered something unreadable");
  if (header.value("ok", false)) {
    // Read without the job: once the header says the layout succeeded, its PDF is taken in whole
    // even if nobody wants it any more.
    auto pdf = read_frame(deadline);
    if (!pdf) return std::move(pdf).error();
    last_layout_ = Clock::now() - job.started;
    auto pages = header.value("pages", std::uint64_t{0});
    return std::optional<Compiled>(Compiled(std::move(pdf).value(), static_cast<std::uint32_t>(pages)));
  }
  // A layout that ends in errors sets the time for the next allowance too. The helper answered in
  // full, so it is kept running.
  last_layout_ = Clock::now() - job.started;
  std::string text;
  std::size_t count = 0;
  if (header.contains("errors") && header["errors"].is_array()) {
    for (const auto& e : header["errors"]) {
      // At most three texts are joined, and entries that are not strings are passed over: a, b, c,
      // d becomes "a; b; c".
      if (!e.is_string() || count == 3) continue;
      if (count++) text += "; ";
      text += e.get<std::string>();
    }
  }
  return Error::export_failed(text.empty() ? "the layout failed" : text);
}

bool Typesetter::helper_alive() {
  pid_t pid = pid_.load();
  if (pid <= 0) return false;
  int status = 0;
  // Zero means still running. Any other result counts as gone, and a process that has ended is
  // reaped by this very call.
  if (::waitpid(pid, &status, WNOHANG) == 0) return true;
  // It ended between layouts: forget it, the next layout starts a new one.
  pid_.store(0);
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
  return false;
}

// The native module in a memory file of its own, sealed, for the helper to load; -1
// when there is none to give (a stand-in helper).
Result<int> Typesetter::engine_file() {
  if (setup_.engine.empty()) return -1;
  int fd = ::memfd_create("velnor-typesetting-engine", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Error::export_failed(std::string("the layout stopped: ") + std::strerror(errno));
  std::size_t at = 0;
  // One write may take only part of the module, so it goes on from where the last one stopped.
  while (at < setup_.engine.size()) {
    ssize_t n = ::write(fd, setup_.engine.data() + at, setup_.engine.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of zero bytes sets no errno, so it is reported as a lack of space.
      int err = n < 0 ? errno : ENOSPC;
      ::close(fd);
      return Error::export_failed(std::string("the layout stopped: the typesetting engine cannot be handed over (") +
                                  std::strerror(err) + ")");
    }
    at += static_cast<std::size_t>(n);
  }
  ::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  release_pages(setup_.engine);  // copied: the core need not keep them resident
  return fd;
}

// Finds Node, prepares the engine file, the socket pair and the report pipe, forks, and then sends
// the template and fonts. Each early return closes what was opened up to there; once socket_ and
// pid_ are set, failures go through stopped instead.
Status Typesetter::start() {
  fs::path node = find_program(setup_.node);
  if (node.empty()) {
    return Error::export_failed("the layout stopped: PDF export and previews need Node.js (18 or later), and no " +
                                setup_.node.string() + " was found on the search path");
  }
  auto engine = engine_file();
  if (!engine) return std::move(engine).error();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    int err = errno;
    if (*engine >= 0) ::close(*engine);
    return Error::export_failed(std::string("the layout stopped: ") + std::strerror(err));
  }
  int report[2];  // closed by a successful exec; carries errno otherwise
  if (::pipe2(report, O_CLOEXEC) != 0) {
    int err = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    if (*engine >= 0) ::close(*engine);
    return Error::export_failed(std::string("the layout stopped: ") + std::strerror(err));
  }
  // The argument strings are built before the fork, because the child of a threaded process must
  // not allocate memory before exec.
  std::string node_text = node.string();
  std::string script_text(setup_.script);
  std::string gc = "--expose-gc", esm = "--input-type=module", eval = "-e";
  char* argv[] = {node_text.data(), gc.data(), esm.data(), eval.data(), script_text.data(), nullptr};
  int engine_fd = *engine;
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died before prctl took effect, and then no death signal would come; a
    // changed parent id shows it.
    if (::getppid() != parent) ::_exit(127);
    // A signal mask survives exec, so it is emptied here; otherwise signals blocked in this thread
    // would stay blocked in Node.
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    ::dup2(pair[1], 0);
    ::dup2(pair[1], 1);
    // dup2 gives a copy without the close-on-exec flag, but does nothing when both numbers are the
    // same. An engine already at 3 therefore has its flag cleared by hand.
    if (engine_fd == 3) ::fcntl(3, F_SETFD, 0);
    else if (engine_fd >= 0) ::dup2(engine_fd, 3);
    ::execv(argv[0], argv);
    int err = errno;
    ssize_t ignored = ::write(report[1], &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  ::close(pair[1]);
  ::close(report[1]);
  if (engine_fd >= 0) ::close(engine_fd);  // the helper holds its own while it lives
  if (pid < 0) {
    int err = errno;
    ::close(pair[0]);
    ::close(report[0]);
    return Error::export_failed(std::string("the layout stopped: ") + std::strerror(err));
  }
  int err = 0;
  ssize_t got;
  // Waits until exec is settled: zero bytes mean that it succeeded and closed the pipe, a whole
  // int is the errno of its failure. The parent had to close its own writing end first, or the end
  // of the pipe would never be seen.
  do {
    got = ::read(report[0], &err, sizeof err);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    ::close(pair[0]);
    ::waitpid(pid, nullptr, 0);
    return Error::export_failed("the layout stopped: the typesetting helper could not start (" + node_text +
                                ": " + std::strerror(err) + ")");
  }
  ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
  // The socket was made non-blocking just above, so that send and recv fall back to poll and the
  // deadline can take effect.
  socket_ = pair[0];
  pid_.store(pid);

  // Template and fonts, once.
  Clock::time_point deadline = Clock::now() + setup_.answer_within;
  // The first frame announces how many font frames follow the template: with 3 fonts, 5 frames go
  // out before the helper answers.
  std::string init = frame_of(R"({"op":"init","fonts":)" + std::to_string(setup_.fonts.size()) + "}");
  init += frame_of(setup_.template_text);
  Status sent = send_frame(init, deadline);
  for (std::string_view font : setup_.fonts) {
    if (!sent) break;
    sent = send_frame(frame_of(font), deadline);
  }
  // send_frame has already ended the helper when it returns an error.
  if (!sent) return sent;
  auto ready_bytes = read_frame(deadline);
  if (!ready_bytes) return std::move(ready_bytes).error();
  nlohmann::json ready = nlohmann::json::parse(*ready_bytes, nullptr, false);
  if (ready.is_object() && ready.value("ok", false)) return {};
  std::string why = "the typesetting helper could not start";
  if (ready.is_object() && ready.contains("errors") && ready["errors"].is_array() && !ready["errors"].empty() &&
      ready["errors"][0].is_string()) {
    why = ready["errors"][0].get<std::string>();
  }
  return stopped(why);
}

// Tries for about a second, 100 times 10 ms, to collect the exit status. Once it is collected the
// process id is cleared, so that stop_helper does not signal a number the system may have given to
// another process.
std::string Typesetter::ended_reason() {
  pid_t pid = pid_.load();
  if (pid <= 0) return "the typesetting helper is gone";
  // Its end of the line closed: it has ended, or is about to; give it a moment.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      pid_.store(0);
      return exit_text(status);
    }
    ::usleep(10000);
  }
  return "the typesetting helper closed its line";
}

void Typesetter::stop_helper() {
  // The exchange leaves zero behind, so calling this again, or after the helper was reaped
  // elsewhere, closes at most the socket and kills nothing.
  pid_t pid = pid_.exchange(0);
  if (socket_ >= 0) ::close(socket_);  // end of input: the helper leaves by itself
  socket_ = -1;
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  // Waits for the killed process, so that it does not remain as a zombie.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

Status Typesetter::send_frame(std::string_view bytes, Clock::time_point deadline) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    // With MSG_NOSIGNAL a helper that has gone shows up as an error here instead of raising
    // SIGPIPE in the whole process.
    ssize_t n = ::send(socket_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n > 0) {
      at += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{socket_, POLLOUT, 0};
      int ready = ::poll(&p, 1, millis_until(deadline));
      if (ready == 0 && Clock::now() >= deadline) return stopped("the typesetting helper did not answer in time");
      continue;
    }
    return stopped(ended_reason());
  }
  return {};
}

Result<std::string> Typesetter::read_frame(Clock::time_point deadline, const Job* job) {
  // Unwanted layouts are looked for a few times a second; the allowance is the last
  // layout's time plus the grace, so an ordinary layout always finishes.
  auto allowance = last_layout_ + setup_.unwanted_grace;
  // The time is checked before the caller's function is asked. If the last layout took 3 s and the
  // grace is 1 s, the function is first asked after 4 s.
  auto given_up = [&] {
    if (!job || !*job->wanted || Clock::now() - job->started < allowance) return false;
    return !(*job->wanted)();
  };
  std::string buffer;
  std::size_t want = 4;
  bool have_length = false;
  char chunk[65536];
  while (buffer.size() < want) {
    // Never asks for more than the current frame needs: the PDF may already follow the header in
    // the socket and must stay there for the next call.
    std::size_t room = std::min(sizeof chunk, want - buffer.size());
    ssize_t n = ::recv(socket_, chunk, room, 0);
    if (n > 0) {
      buffer.append(chunk, static_cast<std::size_t>(n));
      // The first four bytes become the length, and the buffer then starts afresh for the content.
      // A length of zero ends the loop at once with an empty string.
      if (!have_length && buffer.size() == 4) {
        std::uint32_t len = 0;
        // The step through unsigned char keeps bytes above 127 from being sign-extended into the
        // higher bits. 02 01 00 00 gives 2 + 256 = 258.
        for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[static_cast<std::size_t>(i)])) << (8 * i);
        buffer.clear();
        buffer.reserve(len);
        want = len;
        have_length = true;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{socket_, POLLIN, 0};
      // With a job to watch, poll wakes at least every 100 ms so that given_up is asked in time;
      // otherwise it sleeps towards the deadline.
      int ready = ::poll(&p, 1, job && *job->wanted ? std::min(millis_until(deadline), 100) : millis_until(deadline));
      if (ready == 0 && Clock::now() >= deadline) return stopped("the typesetting helper did not answer in time");
      if (ready == 0 && given_up()) {
        abandoned_ = true;
        return stopped("the layout was no longer wanted");
      }
      continue;
    }
    return stopped(ended_reason());  // end of output: the helper ended mid-layout
  }
  return buffer;
}

// The format is checked and the model turned into data on the caller's thread, so a model that
// fails either step never reaches the layout queue.
Result<std::optional<Compiled>> compile(Layout& layout, const ExportModel& model, const StillWanted& wanted) {
  VELNOR_TRY(check_format(model));
  auto data = with_bound_spaces(model).to_data();
  if (!data) return std::move(data).error();
  return layout.lay_out(*data, wanted);
}

Layout& shared_layout() {
  // Never destroyed: at exit the helper sees its input end and its parent die.
  static Typesetter* typesetter = new Typesetter(HelperSetup::embedded());
  return *typesetter;
}

}  // namespace velnor::exports
