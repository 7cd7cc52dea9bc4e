/*
 * Answers the JSON-RPC messages of an assistant. handle() parses a body and passes its single
 * message, or each one of a batch, to answer(), which checks the envelope and picks the method.
 * Initialization and ping are answered here, while tools/list and tools/call are forwarded through
 * requests_->ask and the webview's reply is checked before it goes out. The client name stored by
 * initialize() accompanies those later requests. An answer without a message means that only an
 * HTTP status is sent.
 */
#include "mcp/handler.hpp"

#include "error/json_depth.hpp"
#include "identity/unicode_text.hpp"

namespace velnor {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

// The error codes that JSON-RPC 2.0 reserves.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;

// Strings that are not valid UTF-8 get replacement characters; the default handler would throw.
std::string dump(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

json success(const json& id, json result) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

json failure(const json& id, int code, std::string message) {
  return json{{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

RpcReply reply(unsigned status, const json& message) { return RpcReply{status, dump(message)}; }

// "a string", "an object", ... for the readers' texts.
std::string a_type(const json& value) {
  std::string name = value.type_name();
  bool vowel = !name.empty() && std::string_view("aeiou").find(name[0]) != std::string_view::npos;
  return (vowel ? "an " : "a ") + name;
}

// Gives nothing when the type matches, else a sentence such as "`tools[0].name` must be a string,
// found a number". The same convention holds for the checks below: an empty optional means no
// problem.
std::optional<std::string> must_be(const json& value, std::string_view where, json::value_t type,
                                   std::string_view expected) {
  if (value.type() == type) return std::nullopt;
  return "`" + std::string(where) + "` must be " + std::string(expected) + ", found " + a_type(value);
}

// An optional member: absent passes; present must have the type.
std::optional<std::string> optional_member(const json& object, std::string_view key, std::string_view where,
                                           json::value_t type, std::string_view expected) {
  // Only a missing key passes. A null value is present and has the wrong type, so "title": null is
  // reported.
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  return must_be(*it, std::string(where) + std::string(key), type, expected);
}

std::optional<std::string> required_member(const json& object, std::string_view key, std::string_view where,
                                           json::value_t type, std::string_view expected) {
  // `where` is a prefix that brings its own final dot: "tools[0]." and "name" give
  // "tools[0].name".
  auto it = object.find(key);
  if (it == object.end()) return "`" + std::string(where) + std::string(key) + "` is missing";
  return must_be(*it, std::string(where) + std::string(key), type, expected);
}

// Leaves the enclosing function with the first problem found, so it fits only functions that
// return an optional string. Later lines may rely on what an earlier check proved.
#define VELNOR_CHECK(expr)               \
  do {                                   \
    if (auto problem_ = (expr)) return problem_; \
  } while (false)

constexpr auto kString = json::value_t::string;
constexpr auto kObject = json::value_t::object;
constexpr auto kArray = json::value_t::array;
constexpr auto kBoolean = json::value_t::boolean;

std::optional<std::string> content_problem(const json& item, const std::string& where) {
  VELNOR_CHECK(must_be(item, where, kObject, "an object"));
  const std::string in = where + ".";
  VELNOR_CHECK(required_member(item, "type", in, kString, "a string"));
  // The check above makes this safe: get_ref throws when the value is not a string.
  const std::string& type = item["type"].get_ref<const std::string&>();
  if (type == "text") return required_member(item, "text", in, kString, "a string");
  if (type == "image" || type == "audio") {
    VELNOR_CHECK(required_member(item, "data", in, kString, "a string"));
    return required_member(item, "mimeType", in, kString, "a string");
  }
  if (type == "resource_link") {
    VELNOR_CHECK(required_member(item, "uri", in, kString, "a string"));
    return required_member(item, "name", in, kString, "a string");
  }
  if (type == "resource") {
    VELNOR_CHECK(required_member(item, "resource", in, kObject, "an object"));
    const json& resource = item["resource"];
    VELNOR_CHECK(required_member(resource, "uri", in + "resource.", kString, "a string"));
    // Either member is enough and both may be there. contains() also counts a null member, which
    // the type checks below then report.
    if (!resource.contains("text") && !resource.contains("blob")) {
      return "`" + in + "resource` needs `text` or `blob`";
    }
    VELNOR_CHECK(optional_member(resource, "text", in + "resource.", kString, "a string"));
    return optional_member(resource, "blob", in + "resource.", kString, "a string");
  }
  // Reached for any type name not handled above, so a new kind of content needs its own branch
  // here.
  return "`" + in + "type` is not a content type: " + type;
}

}  // namespace

bool protocol_supported(std::string_view version) {
  for (auto known : kProtocolVersions) {
    if (known == version) return true;
  }
  return false;
}

bool batches_allowed(std::string_view version) { return version == "2024-11-05" || version == "2025-03-26"; }

// A supported version is echoed back. Anything else, including a missing or non-string value, gets
// the last entry of kProtocolVersions, so the order of that list matters.
std::string negotiate_protocol(const json& requested) {
  if (requested.is_string() && protocol_supported(requested.get_ref<const std::string&>())) {
    return requested.get<std::string>();
  }
  return std::string(kProtocolVersions.back());
}

std::string ClientName::get() const {
  // The lock covers the copy made for the caller, so a set() at the same time cannot change the
  // string while it is read. Before the first set() the name is "unknown".
  std::lock_guard lock(mutex_);
  return name_.value_or("unknown");
}

void ClientName::set(std::string name) {
  std::lock_guard lock(mutex_);
  name_ = std::move(name);
}

// Leaves out the protocol version, which depends on the request and is added by initialize().
json get_info() {
  return json{{"capabilities", {{"tools", json::object()}}},
              {"instructions", std::string(kInstructions)},
              {"serverInfo", {{"name", std::string(kServerName)}, {"version", std::string(kServerVersion)}}}};
}

std::string failure_message(const AskFailure& failure) {
  switch (failure.kind) {
    case AskFailure::Kind::Timeout: return "Velnor did not answer";
    case AskFailure::Kind::Closed: return "Velnor stopped the assistant connection";
    case AskFailure::Kind::Failed: return "Velnor could not answer: " + failure.text;
  }
  // Covers a kind outside the enumerators, so that the function cannot run off its end without a
  // value.
  return "Velnor could not answer: " + failure.text;
}

// Checks the members named here and lets unknown ones pass, because the list is forwarded as the
// webview gave it. The index in the text points to the faulty tool: a third one without a schema
// gives "`tools[2].inputSchema` is missing".
std::optional<std::string> tool_list_problem(const json& value) {
  VELNOR_CHECK(must_be(value, "result", kObject, "an object"));
  VELNOR_CHECK(required_member(value, "tools", "", kArray, "an array"));
  const json& tools = value["tools"];
  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string where = "tools[" + std::to_string(i) + "]";
    const json& tool = tools[i];
    VELNOR_CHECK(must_be(tool, where, kObject, "an object"));
    const std::string in = where + ".";
    VELNOR_CHECK(required_member(tool, "name", in, kString, "a string"));
    VELNOR_CHECK(optional_member(tool, "title", in, kString, "a string"));
    VELNOR_CHECK(optional_member(tool, "description", in, kString, "a string"));
    VELNOR_CHECK(required_member(tool, "inputSchema", in, kObject, "an object"));
    const json& schema = tool["inputSchema"];
    auto type = schema.find("type");
    // Comparing with a string is also false for a value of another type, so no separate type check
    // is needed.
    if (type == schema.end() || *type != "object") {
      return "`" + in + "inputSchema.type` must be \"object\"";
    }
    VELNOR_CHECK(optional_member(tool, "outputSchema", in, kObject, "an object"));
    VELNOR_CHECK(optional_member(tool, "annotations", in, kObject, "an object"));
    VELNOR_CHECK(optional_member(tool, "icons", in, kArray, "an array"));
    VELNOR_CHECK(optional_member(tool, "_meta", in, kObject, "an object"));
  }
  VELNOR_CHECK(optional_member(value, "nextCursor", "", kString, "a string"));
  return optional_member(value, "_meta", "", kObject, "an object");
}

// An empty content array passes; each item present must be a known content type with its own
// required members.
std::optional<std::string> tool_result_problem(const json& value) {
  VELNOR_CHECK(must_be(value, "result", kObject, "an object"));
  VELNOR_CHECK(required_member(value, "content", "", kArray, "an array"));
  const json& content = value["content"];
  for (std::size_t i = 0; i < content.size(); ++i) {
    VELNOR_CHECK(content_problem(content[i], "content[" + std::to_string(i) + "]"));
  }
  VELNOR_CHECK(optional_member(value, "structuredContent", "", kObject, "an object"));
  VELNOR_CHECK(optional_member(value, "isError", "", kBoolean, "a boolean"));
  return optional_member(value, "_meta", "", kObject, "an object");
}

#undef VELNOR_CHECK

// Has no failing path: unusable params lead to the name "unknown" and the default protocol
// version.
json Handler::initialize(const json& params) {
  std::string name;
  if (params.is_object()) {
    auto info = params.find("clientInfo");
    if (info != params.end() && info->is_object()) {
      auto given = info->find("name");
      if (given != info->end() && given->is_string()) {
        // Controls and format characters never reach a text the writer reads: a
        // right-to-left override in a name would turn the rest of that text around.
        name = std::string(trim_unicode_space(without_control_or_format(given->get_ref<const std::string&>())));
      }
    }
  }
  // Also catches a name that held nothing but removed characters or spaces.
  if (name.empty()) name = "unknown";
  // Kept for the tool requests that follow, which read it back through client_->get().
  client_->set(name);
  requests_->webview().client(name);
  json result = get_info();
  // value() throws on anything but an object, hence the test before it.
  result["protocolVersion"] =
      negotiate_protocol(params.is_object() ? params.value("protocolVersion", json()) : json());
  return result;
}

asio::awaitable<json> Handler::list_tools(const json& id) {
  AskResult asked = co_await requests_->ask(RequestKind::List, std::nullopt, std::nullopt, client_->get());
  if (asked.ok()) {
    auto problem = tool_list_problem(*asked.value);
    if (!problem) co_return success(id, std::move(*asked.value));
    // An invalid reply is turned into a failure and takes the same way out as a timeout or a
    // closed connection.
    asked.failure = AskFailure::failed("the webview's answer is not valid: " + *problem);
  }
  co_return failure(id, kInternalError, failure_message(asked.failure));
}

// Expects what answer() has verified: params is an object and its name a string. Indexing a const
// object with a missing key is undefined. Unlike list_tools, a failure here comes back as a result
// and not as an error.
asio::awaitable<json> Handler::call_tool(const json& id, const json& params) {
  std::string name = params["name"].get<std::string>();
  std::optional<json> arguments;
  // A null `arguments` is forwarded as if it were absent.
  if (auto it = params.find("arguments"); it != params.end() && it->is_object()) arguments = *it;
  AskResult asked = co_await requests_->ask(RequestKind::Call, std::move(name), std::move(arguments),
                                            client_->get());
  if (asked.ok()) {
    auto problem = tool_result_problem(*asked.value);
    if (!problem) co_return success(id, std::move(*asked.value));
    asked.failure = AskFailure::failed("the webview's answer is not valid: " + *problem);
  }
  // A failed forwarding is still a tool result, marked as an error.
  json result{{"content", json::array({{{"type", "text"}, {"text", failure_message(asked.failure)}}})},
              {"isError", true}};
  co_return success(id, std::move(result));
}

// Checks run from the outside in: object, version, method, id, then the method's own params. A
// broken envelope gives status 400, while a well-formed request that cannot be served gives 200
// with a JSON-RPC error inside.
asio::awaitable<Handler::Answer> Handler::answer(const json& message, bool in_batch) {
  if (!message.is_object()) co_return Answer{400, failure(nullptr, kInvalidRequest, "Invalid Request")};

  auto id_member = message.find("id");
  const bool has_id = id_member != message.end();
  // An explicit null id is present but not valid, so that message is refused and not taken for a
  // notification. The refusal then carries a null id.
  const bool id_valid = has_id && (id_member->is_string() || id_member->is_number());
  const json id = id_valid ? *id_member : json(nullptr);
  auto invalid = [&] { return Answer{400, failure(id, kInvalidRequest, "Invalid Request")}; };

  // A missing version reads as null, which differs from "2.0" and is refused too.
  if (message.value("jsonrpc", json()) != "2.0") co_return invalid();
  auto method_member = message.find("method");
  if (method_member == message.end()) {
    // A response of the client: nothing to answer.
    if (id_valid && (message.contains("result") || message.contains("error"))) co_return Answer{202, {}};
    co_return invalid();
  }
  if (!method_member->is_string()) co_return invalid();
  // The method is not looked at, so an unknown notification is accepted, and a tools/call without
  // an id runs nothing.
  if (!has_id) co_return Answer{202, {}};  // a notification
  if (!id_valid) co_return invalid();

  const std::string& method = method_member->get_ref<const std::string&>();
  const json params = message.value("params", json());
  if (method == "initialize") {
    // The protocol keeps the initialization out of batches.
    if (in_batch) co_return invalid();
    co_return Answer{200, success(id, initialize(params))};
  }
  if (method == "ping") co_return Answer{200, success(id, json::object())};
  // (Awaited results are kept in variables: g++ 12 miscompiles a co_await inside an
  // initializer.)
  if (method == "tools/list") {
    // `id` is passed by reference into another coroutine; it lives in this one's frame, which
    // lasts until the awaited call ends.
    json listing = co_await list_tools(id);
    co_return Answer{200, std::move(listing)};
  }
  if (method == "tools/call") {
    if (!params.is_object() || !params.contains("name") || !params["name"].is_string()) {
      co_return Answer{200, failure(id, kInvalidParams, "Invalid params: `name` must be a string")};
    }
    auto arguments = params.find("arguments");
    // Null is let through because call_tool treats it as no arguments.
    if (arguments != params.end() && !arguments->is_object() && !arguments->is_null()) {
      co_return Answer{200, failure(id, kInvalidParams, "Invalid params: `arguments` must be an object")};
    }
    json result = co_await call_tool(id, params);
    co_return Answer{200, std::move(result)};
  }
  co_return Answer{200, failure(id, kMethodNotFound, "Method not found")};
}

asio::awaitable<RpcReply> Handler::handle(std::string_view body, std::string_view version) {
  // Done on the raw text, before a tree exists, because dump recurses once for each level of
  // nesting.
  if (nests_deeper_than(body)) co_return reply(400, failure(nullptr, kParseError, "Parse error"));
  // With false as third argument a syntax error gives a discarded value and no exception.
  json message = json::parse(body, nullptr, false);
  if (message.is_discarded()) co_return reply(400, failure(nullptr, kParseError, "Parse error"));
  if (message.is_array()) {
    // An empty batch is invalid even where batches are allowed.
    if (!batches_allowed(version) || message.empty()) {
      co_return reply(400, failure(nullptr, kInvalidRequest, "Invalid Request"));
    }
    // Each message is answered in turn; notifications and responses add nothing.
    json answers = json::array();
    // Answers keep the order of the requests, and one bad message does not stop the rest. The
    // batch [ping, notification, 7] gives two answers: the ping's result and an Invalid Request
    // with a null id. The statuses of the single answers are dropped.
    for (const json& one : message) {
      Answer answered = co_await answer(one, true);
      if (answered.message) answers.push_back(std::move(*answered.message));
    }
    // A batch of notifications and responses alone gets 202 and no body, not an empty array.
    if (answers.empty()) co_return RpcReply{202, {}};
    co_return reply(200, answers);
  }
  Answer answered = co_await answer(message, false);
  if (!answered.message) co_return RpcReply{answered.status, {}};
  co_return reply(answered.status, *answered.message);
}

}  // namespace velnor
