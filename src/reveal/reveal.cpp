/*
 * Builds the argument vectors for the file manager and xdg-open, runs them as child processes and
 * turns their exit into a Status. There are two paths: `start` leaves the waiting to a detached
 * thread, while `run` polls the child itself and passes it to such a thread only if it outlasts
 * its time. On both, the fallback may depend on a query whose output is read through a pipe. Each
 * child that starts must be waited for exactly once, by whichever side holds its pid last.
 */
#include "reveal/reveal.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <thread>

extern char** environ;

namespace velnor::reveal {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDest = "org.freedesktop.FileManager1";
constexpr const char* kObject = "/org/freedesktop/FileManager1";

// A GVariant array of one string. The URI holds no quote or backslash (both are
// percent-encoded), so it can stand between single quotes as it is.
std::string uri_array(const fs::path& path) { return "['" + file_uri(path) + "']"; }

// The method name is joined to the interface name, so "ShowItems" is called as
// "org.freedesktop.FileManager1.ShowItems".
Argv dbus_call(const char* method, const fs::path& path) {
  return {"gdbus", "call", "--session", "--dest", kDest, "--object-path", kObject,
          "--method", std::string(kDest) + "." + method, uri_array(path), ""};
}

// The process id, or the error number of the failed start; `actions` rearrange its files.
int spawn(const Argv& argv, pid_t& pid, const posix_spawn_file_actions_t* actions = nullptr) {
  // These pointers borrow the strings of `argv`, which must stay unchanged until the spawn
  // returns; the list has to end with a null pointer.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp returns its error number instead of setting errno, so callers must use this
  // result.
  return ::posix_spawnp(&pid, args[0], actions, nullptr, args.data(), environ);
}

bool wait_succeeded(pid_t pid) {
  int status = 0;
  // A signal can interrupt the wait before the child has ended; giving up then would leave the
  // child unreaped and report a failure that did not happen.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the fallback may be tried: always without a query, else when it names a program.
bool may_fall_back(const Argv& fallback, const Argv& only_if_named) {
  // The query is tested last because it starts a program and can block for up to kAnswerTime.
  return !fallback.empty() && (only_if_named.empty() || names_a_program(only_if_named, kAnswerTime));
}

// One short thread per reveal; a thread that cannot start ends the process, as
// everywhere in the core.
void wait_in_background(pid_t pid, Argv fallback, Argv only_if_named = {}) {
  try {
    // The thread owns its copies of both vectors, since it can outlive the caller that supplied
    // them.
    std::thread([pid, fallback = std::move(fallback), only_if_named = std::move(only_if_named)] {
      if (wait_succeeded(pid) || !may_fall_back(fallback, only_if_named)) return;
      pid_t second = 0;
      // The result is dropped because nothing is left to try; the wait only reaps the process.
      if (spawn(fallback, second) == 0) (void)wait_succeeded(second);
    }).detach();
  } catch (const std::system_error& e) {
    std::fprintf(stderr, "a thread could not be started: %s\n", e.what());
    std::abort();
  }
}

enum class Outcome { Succeeded, Failed, Running };

// Waits for the process to end, at most `answer`; `status` is its wait status.
Outcome wait_for(pid_t pid, std::chrono::milliseconds answer, int& status) {
  const auto deadline = std::chrono::steady_clock::now() + answer;
  for (;;) {
    // With WNOHANG the result is 0 while the process still runs. The deadline is looked at only
    // after this call, so even an `answer` of zero checks the process once.
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? Outcome::Succeeded : Outcome::Failed;
    if (ended < 0 && errno != EINTR) {
      // Marks that there is no wait status to decode; ended_badly tests for a negative value
      // before it uses the W macros.
      status = -1;
      return Outcome::Failed;
    }
    if (std::chrono::steady_clock::now() >= deadline) return Outcome::Running;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Why a program that ran did not do its work.
std::string ended_badly(const std::string& program, int status) {
  if (status >= 0 && WIFEXITED(status)) return program + " ended with status " + std::to_string(WEXITSTATUS(status));
  if (status >= 0 && WIFSIGNALED(status)) return program + " was ended by signal " + std::to_string(WTERMSIG(status));
  return program + " could not be waited for";
}

// Runs one program for `run`: nullopt when it showed the folder (or still runs).
std::optional<std::string> try_program(const Argv& argv, const Argv& later, const Argv& later_if_named,
                                       std::chrono::milliseconds answer) {
  pid_t pid = 0;
  int err = spawn(argv, pid);
  if (err != 0) return argv[0] + ": " + Error::io_errno(err).text();
  int status = 0;
  switch (wait_for(pid, answer, status)) {
    case Outcome::Succeeded: return std::nullopt;
    case Outcome::Running:
      // The process is not reaped yet, so its pid passes to the background thread, and nothing
      // here may wait for it again.
      wait_in_background(pid, later, later_if_named);
      return std::nullopt;
    case Outcome::Failed: break;
  }
  return ended_badly(argv[0], status);
}

// Everything `argv` prints on its standard output, read for at most `answer`; nullopt
// when it cannot start, ends badly or takes longer (it is then ended).
std::optional<std::string> output_of(const Argv& argv, std::chrono::milliseconds answer) {
  int ends[2];
  // O_CLOEXEC keeps both ends out of programs that other threads start meanwhile. The copy made by
  // dup2 on standard output does not carry the flag, so the child keeps that one.
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
  pid_t pid = 0;
  // Once the child has its copy, the parent's write end must be closed: while it stayed open, read
  // would never report the end of the output.
  int err = spawn(argv, pid, &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (err != 0) {
    ::close(ends[0]);
    return std::nullopt;
  }
  std::string out;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + answer;
  for (;;) {
    // The time left is worked out anew on each round, so a program that prints a little at a time
    // cannot stretch the total beyond `answer`.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{ends[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[512];
    ssize_t got = ::read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ended = true;  // the end of its output
      break;
    }
    out.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(ends[0]);
  // The kill must come before the wait, which has no time limit and could otherwise hang on a
  // program that does not end.
  if (!ended) ::kill(pid, SIGKILL);
  bool well = wait_succeeded(pid);
  if (!ended || !well) return std::nullopt;
  return out;
}

}  // namespace

bool names_a_program(const Argv& asked, std::chrono::milliseconds answer) {
  auto out = output_of(asked, answer);
  return out && out->find_first_not_of(" \t\r\n") != std::string::npos;
}

Argv folder_program_query() { return {"xdg-mime", "query", "default", "inode/directory"}; }

std::string file_uri(const fs::path& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (char ch : path.string()) {
    // Both shifts below need an unsigned value: a negative char would index before the start of
    // `hex`.
    auto c = static_cast<unsigned char>(ch);
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      // The high half of the byte comes first: a space, 0x20, gives hex[2] and hex[0], so "%20";
      // "é" in UTF-8 is two bytes and gives "%C3%A9".
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

Argv show_folders_call(const fs::path& folder) { return dbus_call("ShowFolders", folder); }
Argv show_items_call(const fs::path& file) { return dbus_call("ShowItems", file); }
Argv xdg_open(const fs::path& folder) { return {"xdg-open", folder.string()}; }

Status start(const Argv& first, const Argv& fallback, const Argv& only_if_named) {
  pid_t pid = 0;
  int err = spawn(first, pid);
  if (err == 0) {
    wait_in_background(pid, fallback, only_if_named);
    return {};
  }
  // Reached only when `first` did not start; a failure after its start is handled in the
  // background thread.
  if (!may_fall_back(fallback, only_if_named)) return Error::io_errno(err);
  err = spawn(fallback, pid);
  if (err != 0) return Error::io_errno(err);
  // The fallback is already in use, so an empty one is passed and the thread only reaps.
  wait_in_background(pid, {});
  return {};
}

Status run(const Argv& first, const Argv& fallback, std::chrono::milliseconds answer, const Argv& only_if_named) {
  std::optional<std::string> why = try_program(first, fallback, only_if_named, answer);
  if (!why) return {};
  // The query is made only after `first` has failed, and the message keeps that first reason in
  // front.
  if (!fallback.empty() && !only_if_named.empty() && !names_a_program(only_if_named, answer)) {
    return Error::io(*why + "; the desktop names no program for folders");
  }
  if (!fallback.empty()) {
    // Overwrites the reason `first` failed, so the error below speaks of the last program tried.
    // The empty vectors mean that nothing follows if this one fails later.
    why = try_program(fallback, {}, {}, answer);
    if (!why) return {};
  }
  return Error::io(*why);
}

namespace {

// A bare name such as "book.txt" has an empty parent path, which could not be opened; "." stands
// for the current folder.
fs::path folder_of(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// Success passes through untouched; a failure is rewritten once, so standard error and the caller
// get the same text.
Status told(Status shown, const std::string& what) {
  if (shown) return shown;
  std::string text = what + " could not be opened: " + shown.error().text();
  std::fprintf(stderr, "%s\n", text.c_str());
  return Error::io(std::move(text));
}

}  // namespace

void show(const fs::path& file) {
  Status started = start(show_items_call(file), xdg_open(folder_of(file)), folder_program_query());
  if (!started) {
    std::fprintf(stderr, "the folder of %s could not be opened: %s\n", file.c_str(),
                 started.error().text().c_str());
  }
}

Status open_folder_checked(const fs::path& folder) {
  return told(run(show_folders_call(folder), xdg_open(folder), kAnswerTime, folder_program_query()),
              "the folder " + folder.string());
}

Status show_checked(const fs::path& file) {
  return told(run(show_items_call(file), xdg_open(folder_of(file)), kAnswerTime, folder_program_query()),
              "the folder of " + file.string());
}

}  // namespace velnor::reveal
