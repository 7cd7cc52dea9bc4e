/*
 * Turns the program's arguments into one CommandLine: an action, the text to print and the files
 * to open. A single pass sorts each argument into option or file and only notes help and version;
 * the action is settled after the loop. Nothing is printed here, the caller gets the text. The
 * disk is consulted only to see whether a named file exists.
 */
#include "app/command_line.hpp"

#include <filesystem>
#include <system_error>

namespace velnor {

namespace {

constexpr const char* kAutomationFlag = "--automation";

std::string quoted(const std::string& text) { return "'" + text + "'"; }

}  // namespace

std::string usage_text() {
  return "Usage: velnor [FILE...]\n"
         "       velnor --mcp\n"
         "\n"
         "Velnor, a writing app for novelists. Each FILE opens as a desktop opens it: a book\n"
         "(.velnor) joins the library and opens, a manuscript (.md, .odt, .txt or .docx)\n"
         "starts an import. When Velnor already runs, the files go to its window.\n"
         "\n"
         "Options:\n"
         "  -h, --help     show this help and exit\n"
         "  -V, --version  show the version and exit\n"
         "  --mcp          as the first argument: connect an AI assistant that speaks MCP on\n"
         "                 standard input and output to the running Velnor\n"
         "  --             every argument after it is a file\n";
}

CommandLine read_command_line(const std::vector<std::string>& args, const std::string& version) {
  CommandLine line;
  bool help = false;
  bool show_version = false;
  bool options_end = false;
  for (const std::string& arg : args) {
    // A lone "-" is too short to be an option and is taken as a file name, as is everything after
    // "--".
    if (!options_end && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_end = true;
      } else if (arg == "-h" || arg == "--help") {
        help = true;
      } else if (arg == "-V" || arg == "--version") {
        show_version = true;
      } else if (arg == kAutomationFlag) {
        line.automation = true;
      } else if (line.action != CommandLine::Action::refuse) {
        // The first unknown option is the one named; the rest of the line is not read further.
        line.action = CommandLine::Action::refuse;
        // Once the action is refuse, later unknown options no longer reach this branch, so the
        // first message stays.
        line.said = arg == "--mcp" ? "velnor: --mcp must be the first argument (see velnor --help)\n"
                                   : "velnor: unknown option " + quoted(arg) + " (see velnor --help)\n";
      }
      continue;
    }
    std::error_code ec;
    // With the error code, exists does not throw; a path that cannot be examined gives false and
    // is listed as missing. A folder exists, so it passes as a file would.
    if (!std::filesystem::exists(arg, ec)) {
      line.missing.push_back("velnor: no such file: " + quoted(arg) + "\n");
      continue;
    }
    line.files.push_back(arg);
  }
  // Decided after the loop so that the order of options does not matter: a refusal wins over help,
  // and help over version. "-V -h" prints the usage, and "-h --bad" is refused.
  if (line.action == CommandLine::Action::run && help) {
    line.action = CommandLine::Action::help;
    line.said = usage_text();
  } else if (line.action == CommandLine::Action::run && show_version) {
    line.action = CommandLine::Action::version;
    line.said = "Velnor " + version + "\n";
  }
  // Nothing opens: the files are neither handed over nor named.
  if (line.action != CommandLine::Action::run) {
    line.files.clear();
    line.missing.clear();
  }
  return line;
}

}  // namespace velnor
