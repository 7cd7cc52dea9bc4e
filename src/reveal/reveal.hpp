// Showing a folder, or a file selected in its folder, in the desktop's file manager.
// The file manager is asked through its org.freedesktop.FileManager1 D-Bus interface;
// when that fails the folder is opened with xdg-open, but only when the desktop names a
// program for folders: without one xdg-open hands the folder to a web browser, or to
// whatever takes any file, which is not showing it. Programs always get their
// arguments as a vector, never through a shell. A command whose work is to show
// something waits for the answer: when no file manager can show it (neither program
// starts, or both end with a failure), it gets the failure to tell the writer.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "error/error.hpp"

namespace velnor::reveal {

// A program and its arguments; argv[0] is looked up on the search path.
using Argv = std::vector<std::string>;

// "file://" and the path with every byte outside A-Z a-z 0-9 - . _ ~ / percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The D-Bus call that shows the folder, and the one that selects the file.
Argv show_folders_call(const std::filesystem::path& folder);
Argv show_items_call(const std::filesystem::path& file);
// The plain fallback: the folder opened by the desktop's default program.
Argv xdg_open(const std::filesystem::path& folder);
// The query that prints the desktop file of the default program for folders, or nothing.
Argv folder_program_query();

// What the desktop says when `asked`: true when the query ended well within `answer`
// and printed something other than white space (the name of a program).
bool names_a_program(const Argv& asked, std::chrono::milliseconds answer);

// Starts `first` and returns at once. A detached thread waits for it to end (so no
// finished process lingers) and, when it could not do its work (a non-zero exit),
// starts `fallback` and waits for it too. When `first` cannot be started, `fallback`
// is started in its place. Returns the system error when neither starts. With a query
// `only_if_named`, `fallback` is tried only when the query names a program.
Status start(const Argv& first, const Argv& fallback, const Argv& only_if_named = {});

// How long each program is given to say whether it could do its work. One still
// running then (a file manager that stays in the foreground) has shown it.
inline constexpr std::chrono::milliseconds kAnswerTime{5000};

// Runs `first`, and `fallback` when `first` cannot start or ends with a failure, each
// waited for at most `answer`. Success when one of them ended well or still runs after
// its time (then a detached thread waits for it, and still starts `fallback` should
// `first` fail later); otherwise the failure, its text saying why the last one tried
// did not show it. Blocks the calling thread for that time: never call it under a lock.
// With a query `only_if_named`, `fallback` is tried only when the query names a program;
// otherwise the failure says that the desktop names none.
Status run(const Argv& first, const Argv& fallback, std::chrono::milliseconds answer = kAnswerTime,
           const Argv& only_if_named = {});

// The file selected in its folder. It starts the programs and returns at once; a failure
// to start is written to standard error only (for callers whose work is done whether or
// not it is shown, such as an export).
void show(const std::filesystem::path& file);

// The same, waiting for the answer (`run`): a failure is written to standard error and
// answered ("the folder … could not be opened: …"), for the commands whose whole work is
// to show something.
Status open_folder_checked(const std::filesystem::path& folder);
Status show_checked(const std::filesystem::path& file);

}  // namespace velnor::reveal
