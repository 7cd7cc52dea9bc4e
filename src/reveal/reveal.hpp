// Showing a folder, or a file selected in its folder, in the desktop's file manager.
// The file manager is asked through its org.freedesktop.FileManager1 D-Bus interface;
// when that fails the folder is opened with xdg-open. Programs always get their
// arguments as a vector, never through a shell. Showing never fails a command: a
// failure to start is written to standard error.
#pragma once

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

// Starts `first` and returns at once. A detached thread waits for it to end (so no
// finished process lingers) and, when it could not do its work (a non-zero exit),
// starts `fallback` and waits for it too. When `first` cannot be started, `fallback`
// is started in its place. Returns the system error when neither starts.
Status start(const Argv& first, const Argv& fallback);

// open_folder: the folder shown; show: the file selected in its folder. Failures are
// written to standard error only.
void open_folder(const std::filesystem::path& folder);
void show(const std::filesystem::path& file);

}  // namespace velnor::reveal
