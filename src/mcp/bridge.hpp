// The stdio bridge (`velnor --mcp`): one JSON-RPC message per line of standard input is
// posted to the running application's assistant server, and each answer written as
// one line of standard output. While the application cannot be reached the bridge
// answers the basic requests itself with a clear message. A request with an id gets
// exactly one answer, a notification none, a line that is not JSON the Parse error.
// Synchronous: no runtime, no window.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velnor {

struct Bridge {
  std::filesystem::path path;                   // where mcp.json is looked for
  bool french = false;                          // the closed message in French
  std::optional<std::string> session_id;        // the last Mcp-Session-Id the server sent
  std::optional<std::string> protocol_version;  // the last protocol version it announced
  // Where diagnostics go: standard error, one line each.
  std::function<void(std::string_view)> diagnose;

  // The output line for one input line, or none.
  std::optional<std::string> handle(std::string_view line);

 private:
  std::optional<std::string> offline(const nlohmann::json& message, std::string_view reason);
  std::optional<std::string> offline_batch(const nlohmann::json& batch);
  std::optional<std::string> offline_answer(const nlohmann::json& message);
  void say(std::string_view text) const;
};

namespace bridge {

// mcp.json in the application's data folder, else in the working folder.
std::filesystem::path connection_file();

enum class LineRead { Line, TooLong, End };

// The next line of `in`, without its line feed and a carriage return before it. A
// line longer than `cap` bytes is read to its end and dropped (TooLong, `line` empty),
// so that no line grows the bridge past the server's own body limit.
LineRead read_line(std::istream& in, std::string& line, std::size_t cap);

// The answer to a line over the limit: the server's own refusal of such a body, with
// a null id, since the request's id cannot be read.
std::string oversized_answer();

// Reads standard input to its end; 0 at the end of input or a failed read (a line
// that is not UTF-8 is one), 1 when standard output cannot be written.
int run();

}  // namespace bridge

// The process's bridge mode.
int run_mcp_bridge();

}  // namespace velnor
