#include "mcp/bridge.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>

#include "data/data_dirs.hpp"
#include "error/json_depth.hpp"
#include "error/utf8.hpp"
#include "identity/unicode_text.hpp"
#include "mcp/auth.hpp"
#include "mcp/bridge_client.hpp"
#include "mcp/closed.hpp"
#include "mcp/gate.hpp"
#include "mcp/handler.hpp"
#include "mcp/listener_owner.hpp"

namespace velnor {

using nlohmann::json;

namespace {

constexpr std::chrono::seconds kPostLimit{35};
constexpr std::string_view kOfflineProtocol = "2025-06-18";

std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json error_answer(const json& id, int code, std::string_view message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::string(message)}}}};
}

json result_answer(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

// Messages that are never answered: notifications, and the client's own responses.
bool needs_no_answer(const json& message) {
  if (!message.is_object()) return false;
  const bool method = message.contains("method");
  const bool id = message.contains("id");
  if (method) return !id;
  return id && (message.contains("result") || message.contains("error"));
}

bool has_id(const json& message) { return message.is_object() && message.contains("id"); }

}  // namespace

void Bridge::say(std::string_view text) const {
  if (diagnose) {
    diagnose(text);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

std::optional<std::string> Bridge::offline(const json& message, std::string_view reason) {
  say("mcp bridge: Velnor is not reachable (" + std::string(reason) + ")");
  if (message.is_array()) return offline_batch(message);
  return offline_answer(message);
}

// A batch is answered message by message, as the server answers it; nothing when no
// message of it needs an answer.
std::optional<std::string> Bridge::offline_batch(const json& batch) {
  if (batch.empty()) return dump(error_answer(json(nullptr), -32600, "Invalid Request"));
  json answers = json::array();
  for (const json& message : batch) {
    if (!message.is_object()) {
      answers.push_back(error_answer(json(nullptr), -32600, "Invalid Request"));
    } else if (auto answer = offline_answer(message)) {
      answers.push_back(json::parse(*answer));
    }
  }
  if (answers.empty()) return std::nullopt;
  return dump(answers);
}

std::optional<std::string> Bridge::offline_answer(const json& message) {
  if (!has_id(message) || needs_no_answer(message)) return std::nullopt;
  const json& id = message["id"];
  const std::string text(closed::message(french));
  const json method = message.value("method", json());

  if (method == "ping") return dump(result_answer(id, json::object()));
  if (method == "initialize") {
    const json params = message.value("params", json());
    json version = params.is_object() ? params.value("protocolVersion", json()) : json();
    json result{{"protocolVersion", version.is_string() ? version : json(kOfflineProtocol)},
                {"capabilities", {{"tools", json::object()}}},
                {"serverInfo", {{"name", std::string(kServerName)}, {"version", std::string(kServerVersion)}}},
                {"instructions", text}};
    return dump(result_answer(id, std::move(result)));
  }
  // A listing fails as it does online when the page cannot answer: an empty list would
  // read as "no tools" and hide the reason.
  if (method == "tools/list") return dump(error_answer(id, -32603, text));
  if (method == "tools/call") {
    json result{{"content", json::array({{{"type", "text"}, {"text", text}}})}, {"isError", true}};
    return dump(result_answer(id, std::move(result)));
  }
  return dump(error_answer(id, -32601, "Method not found"));
}

std::optional<std::string> Bridge::handle(std::string_view line) {
  // A line that is not JSON may still be a request waiting for its answer (its id
  // cannot be read): it gets the Parse error with a null id, and the bridge goes on.
  const std::string parse_error = dump(error_answer(json(nullptr), -32700, "Parse error"));
  json message;
  if (nests_deeper_than(line)) {
    say("mcp bridge: ignored a line that is not JSON: nested deeper than " + std::to_string(kMaxJsonDepth) +
        " levels");
    return parse_error;
  }
  try {
    message = json::parse(line);
  } catch (const json::exception& e) {
    say(std::string("mcp bridge: ignored a line that is not JSON: ") + e.what());
    return parse_error;
  }

  auto file = auth::read_file(path);
  if (!file) return offline(message, "no mcp.json");
  // The token goes only to a program of this user.
  switch (listener_owner(file->port)) {
    case ListenerOwner::Others:
      return offline(message, "port " + std::to_string(file->port) + " belongs to another user");
    case ListenerOwner::Unknown:
      return offline(message, "the owner of port " + std::to_string(file->port) + " cannot be checked");
    case ListenerOwner::Us:
    case ListenerOwner::Nobody: break;  // nobody: the connection is refused below
  }

  auto answer = bridge::post(file->port, "/mcp", bridge::request_headers(file->token, session_id, protocol_version),
                             line, kPostLimit);
  if (!answer) return offline(message, answer.error().text());
  if (const std::string* session = answer->header("Mcp-Session-Id")) session_id = *session;

  const std::string text = answer->json_body();
  json reply = nests_deeper_than(text) ? json(json::value_t::discarded) : json::parse(text, nullptr, false);
  const bool is_json = !reply.is_discarded();
  if (is_json && reply.is_object()) {
    auto result = reply.find("result");
    if (result != reply.end() && result->is_object()) {
      auto version = result->find("protocolVersion");
      if (version != result->end() && version->is_string()) protocol_version = version->get<std::string>();
    }
  }
  if (needs_no_answer(message)) return std::nullopt;
  if (is_json) {
    // A refusal of the gate names no id: it is the answer to this request all the same.
    if (answer->status >= 400 && has_id(message) && reply.is_object() && reply.contains("id") && reply["id"].is_null()) {
      reply["id"] = message["id"];
    }
    return dump(reply);
  }
  if (!has_id(message)) return std::nullopt;
  return dump(error_answer(message["id"], -32603, "Velnor answered HTTP " + std::to_string(answer->status)));
}

namespace bridge {

std::filesystem::path connection_file() {
  if (auto folder = data_folder()) return *folder / "mcp.json";
  return "mcp.json";
}

LineRead read_line(std::istream& in, std::string& line, std::size_t cap) {
  line.clear();
  std::streambuf* source = in.rdbuf();
  bool any = false;
  bool too_long = false;
  for (;;) {
    const int c = source->sbumpc();
    if (c == std::char_traits<char>::eof()) break;
    any = true;
    if (c == '\n') break;
    if (too_long) continue;
    // One byte more than the cap may be the carriage return of the line end.
    if (line.size() > cap) {
      too_long = true;
      std::string().swap(line);
      continue;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!any) return LineRead::End;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (too_long || line.size() > cap) {
    std::string().swap(line);
    return LineRead::TooLong;
  }
  return LineRead::Line;
}

std::string oversized_answer() { return dump(error_answer(json(nullptr), -32000, too_large().message)); }

int run() {
  // A closed standard output must end the bridge with an error, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  // Standard input is read through its own buffer, not byte by byte through stdio.
  std::ios_base::sync_with_stdio(false);
  Bridge bridge{connection_file(), closed::system_is_french(), std::nullopt, std::nullopt, nullptr};
  auto write_line = [](std::string out) {
    out.push_back('\n');
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0;
  };
  std::string line;
  for (;;) {
    const LineRead read = read_line(std::cin, line, kBodyLimit);
    if (read == LineRead::End) return 0;
    if (read == LineRead::TooLong) {
      std::fprintf(stderr, "mcp bridge: a message over %zu bytes is not sent\n", kBodyLimit);
      if (!write_line(oversized_answer())) return 1;
      continue;
    }
    // Standard input is a UTF-8 stream: a line that is not is a failed read, which
    // ends the run like the end of input, without a word.
    if (!valid_utf8(line)) return 0;
    if (trim_unicode_space(line).empty()) continue;
    auto out = bridge.handle(line);
    if (out && !write_line(std::move(*out))) return 1;
  }
}

}  // namespace bridge

int run_mcp_bridge() { return bridge::run(); }

}  // namespace velnor
