// The command line of the application (everything but `velnor --mcp`, which the entry
// point tests first): the files to open, the help and the version, and the switch the
// end-to-end tests start it with. A writer's mistake is said on standard error, in one
// line, before any window opens.
#pragma once

#include <string>
#include <vector>

namespace velnor {

struct CommandLine {
  enum class Action { run, help, version, refuse };
  Action action = Action::run;
  // What to print: the usage or the version (standard output), or the refusal (standard
  // error), each ending in a line end.
  std::string said;
  // Files named that do not exist, each as a line for standard error: they are not
  // handed over.
  std::vector<std::string> missing;
  // The files to open, as given, in order.
  std::vector<std::string> files;
  // Lets WebKit's automation drive the window (the end-to-end tests); never in the usage.
  bool automation = false;
};

// The exit status of a refused command line, as for any misused command.
inline constexpr int kUsageStatus = 2;

// Reads the arguments after the program's own name. Options: -h/--help, -V/--version;
// "--" ends them, so a file whose name begins with a hyphen can still be named.
CommandLine read_command_line(const std::vector<std::string>& args, const std::string& version);

// The usage text --help prints.
std::string usage_text();

}  // namespace velnor
