// The MCP side of the server: one POST body holds one JSON-RPC message. `initialize` and
// `ping` are answered here; `tools/list` and `tools/call` go to the page through the
// request table, and every failure of that forwarding becomes the answer an assistant
// sees. The server offers tools only, so every other method is not found.
#pragma once

#include <utility>

#include <array>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/requests.hpp"

namespace velnor {

// The protocol versions spoken, oldest first; the last is the latest.
inline constexpr std::array<std::string_view, 4> kProtocolVersions = {
    "2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
// The version a request without an `MCP-Protocol-Version` header is taken to speak.
inline constexpr std::string_view kAssumedProtocolVersion = "2025-03-26";

bool protocol_supported(std::string_view version);
// Whether one POST of that version may carry a batch (a JSON array of messages): the
// versions before 2025-06-18 take them, the later ones do not.
bool batches_allowed(std::string_view version);
// The client's version when it is one of ours, else the latest.
std::string negotiate_protocol(const nlohmann::json& requested);

inline constexpr std::string_view kServerName = "Velnor";
inline constexpr std::string_view kServerVersion = "0.3.3";
inline constexpr std::string_view kInstructions =
    "Velnor is a writing app for novelists. The writer chose which books and which rights are "
    "visible to you: only what you are shown exists for you, and nothing here changes their "
    "books. Use the tools to read what they allow, and say so plainly when something is not "
    "available.";

// The name of the assistant that initialised last, shared by every request of one
// server run; "unknown" until one did.
class ClientName {
 public:
  std::string get() const;
  void set(std::string name);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> name_;
};

// The server's description, as `initialize` answers it (without the protocol version).
nlohmann::json get_info();

// The text an assistant reads for a forwarding that gave no value.
std::string failure_message(const AskFailure& failure);

// What the page answered, read as a tool listing or a tool result: nothing when it
// reads well, else why not.
std::optional<std::string> tool_list_problem(const nlohmann::json& value);
std::optional<std::string> tool_result_problem(const nlohmann::json& value);

// The HTTP answer to one body: 200 with a JSON-RPC answer (an array of them for a
// batch), 202 with no body (only notifications or responses), or 400 with a JSON-RPC
// error for a body that is not a JSON-RPC message.
struct RpcReply {
  unsigned status = 200;
  std::string body;
};

class Handler {
 public:
  Handler(std::shared_ptr<Requests> requests, std::shared_ptr<ClientName> client)
      : requests_(std::move(requests)), client_(std::move(client)) {}

  // `version` is the request's MCP-Protocol-Version header, or the assumed version
  // when it has none; it decides whether the body may be a batch.
  boost::asio::awaitable<RpcReply> handle(std::string_view body,
                                          std::string_view version = kAssumedProtocolVersion);

 private:
  struct Answer {
    unsigned status = 200;
    std::optional<nlohmann::json> message;  // none for a notification or a response
  };
  boost::asio::awaitable<Answer> answer(const nlohmann::json& message, bool in_batch);
  nlohmann::json initialize(const nlohmann::json& params);
  boost::asio::awaitable<nlohmann::json> list_tools(const nlohmann::json& id);
  boost::asio::awaitable<nlohmann::json> call_tool(const nlohmann::json& id, const nlohmann::json& params);

  std::shared_ptr<Requests> requests_;
  std::shared_ptr<ClientName> client_;
};

}  // namespace velnor
