// The contract between the page and the core: one call, its answer, the table of
// named commands and the shared state their bodies fetch by type.
#pragma once

#include <utility>  // g++ 12 wants this before the Boost headers

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <any>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include "error/error.hpp"

namespace velnor {

namespace asio = boost::asio;
using Json = nlohmann::json;
// Raw octets (book snapshots, journal records, PNG captures). Never JSON arrays of numbers.
using Bytes = std::string;

// One call from the page.
struct Call {
  std::string name;                            // exact command name, percent-decoded
  std::string window;                          // label of the calling window ("main")
  std::map<std::string, std::string> headers;  // request headers, names lower-cased
  bool raw = false;                            // true: `body` holds octets; false: JSON
  Bytes body;                                  // the body as received
  Json args = Json::object();                  // the parsed JSON object of a JSON call
  std::map<std::string, std::any> typed;       // typed arguments, read before the body

  const std::string* header(std::string_view key) const {
    auto it = headers.find(std::string(key));
    return it == headers.end() ? nullptr : &it->second;
  }
  // The raw body, or BadRequest "expected raw bytes" for a JSON call.
  Result<Bytes> raw_body() const {
    if (!raw) return Error::bad_request("expected raw bytes");
    return body;
  }
};

// JSON whose object members keep their insertion order (library entries, manifests).
using OrderedJson = nlohmann::ordered_json;

// A call's answer: a JSON value (null for nothing), ordered JSON, or raw bytes.
struct Answer {
  std::variant<Json, Bytes, OrderedJson> value;

  static Answer none() { return Answer{Json(nullptr)}; }
  static Answer json(Json v) { return Answer{std::move(v)}; }
  static Answer json(OrderedJson v) { return Answer{std::move(v)}; }
  static Answer bytes(Bytes b) { return Answer{std::move(b)}; }
  bool is_bytes() const { return value.index() == 1; }
  // The compact text of a JSON answer (either form); invalid UTF-8 is replaced.
  std::string json_text() const {
    if (const auto* ordered = std::get_if<OrderedJson>(&value)) {
      return ordered->dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    }
    if (const auto* plain = std::get_if<Json>(&value)) {
      return plain->dump(-1, ' ', false, Json::error_handler_t::replace);
    }
    return "null";
  }
};

// What reaches the page: an answer, or the failure text (an Error's message, or the
// dispatcher's own rejection). The host sends a failure as a JSON string.
struct Outcome {
  bool ok = true;
  Answer answer = Answer::none();
  std::string failure;

  static Outcome success(Answer a) { return Outcome{true, std::move(a), {}}; }
  static Outcome fail(std::string text) { return Outcome{false, Answer::none(), std::move(text)}; }
};
using Respond = std::function<void(Outcome)>;

// A window's pixels as toolkits draw them: 32-bit premultiplied ARGB in native byte
// order (alpha in the high byte), `stride` bytes per row, rows top to bottom.
struct WindowImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  Bytes pixels;
};

// What a command body may ask of the running application (null in unit tests).
class Shell {
 public:
  virtual ~Shell() = default;
  // Send an event to every window (window empty) or to one window. The failure text
  // when the event cannot be delivered (the window named is not open), else nothing.
  virtual std::optional<std::string> emit(std::string_view event, const OrderedJson& payload,
                                          std::string_view window = {}) = 0;
  // The pixels of one of our own windows, chosen among this process's windows by
  // capture::pick with the calling window's title; `done` runs once, on any thread.
  // The PNG encoding is the command's, on the blocking pool.
  virtual void capture_window(std::string window, std::function<void(Result<WindowImage>)> done) = 0;
  // Has the page of `window` collect its script heap now; `done` runs once, on any
  // thread, with nothing once it has run, else why it could not. A shell with no page
  // (in unit tests) says so.
  virtual void collect_page_garbage(std::string window,
                                    std::function<void(std::optional<std::string>)> done) {
    (void)window;
    done(std::string("there is no page to collect"));
  }
};

// Shared state objects, one per type, registered at setup and fetched by type.
class Services {
 public:
  Services(asio::any_io_executor executor, asio::thread_pool& blocking, Shell* shell)
      : executor_(std::move(executor)), blocking_(blocking), shell_(shell) {}

  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mutex_);
    states_[std::type_index(typeid(T))] = std::move(state);
  }

  // The registered object of type T. Asking for one that setup never registered is a
  // programming error: the process ends with a message naming the type.
  template <class T>
  T& state() {
    T* found = try_state<T>();
    if (!found) {
      std::fprintf(stderr, "state not managed: %s\n", typeid(T).name());
      std::abort();
    }
    return *found;
  }

  template <class T>
  T* try_state() {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  asio::any_io_executor executor() const { return executor_; }
  asio::thread_pool& blocking_pool() { return blocking_; }
  Shell* shell() const { return shell_; }

 private:
  asio::any_io_executor executor_;
  asio::thread_pool& blocking_;
  Shell* shell_;
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

// Run `work` on the blocking pool and come back to the runtime. If the work ends
// abnormally (it throws), the body fails with `stopped(description)`.
template <class R, class Work, class Stopped>
asio::awaitable<Result<R>> on_blocking_pool(Services& services, Work work, Stopped stopped) {
  auto home = services.executor();
  co_await asio::post(services.blocking_pool(), asio::use_awaitable);
  std::optional<Result<R>> out;
  try {
    out.emplace(work());
  } catch (const std::exception& e) {
    out.emplace(stopped(std::string(e.what())));
  } catch (...) {
    out.emplace(stopped(std::string("the task ended abnormally")));
  }
  co_await asio::post(home, asio::use_awaitable);
  co_return std::move(*out);
}

// The type an argument must have; checked before any body runs.
enum class ArgType {
  Text,          // JSON string
  U32,           // unsigned integer that fits 32 bits
  U64,           // unsigned integer that fits 64 bits
  Object,        // JSON object
  Any,           // any JSON value (present)
  OptionalText,  // string, null or absent
  Typed,         // present, and read by the argument's own reader
};

// What a typed argument's reader made of it: the value for the body, or the reader's
// message (which fails the call before the body runs).
struct TypedRead {
  std::any value;
  std::string failure;
};
// Gets the call (a reader may read the body as sent, duplicate keys included) and the
// argument's parsed value.
using ArgReader = std::function<TypedRead(const Call& call, const Json& value)>;

struct ArgSpec {
  std::string key;
  ArgType type;
  ArgReader read = {};  // for ArgType::Typed
};

using Body = std::function<asio::awaitable<Result<Answer>>(const Call&, Services&)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;  // JSON keys; empty for raw-body and argument-less commands
  Body body;
};

class CommandTable {
 public:
  void add(Command command);
  // Exact, case-sensitive match; nullptr when the name is not a command.
  const Command* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::unordered_map<std::string, Command> commands_;
};

// The dispatcher's own rejection of a JSON argument, or nullopt when every argument
// of the command is present with its type; typed arguments are read into `call.typed`.
std::optional<std::string> read_arguments(const Command& command, Call& call);

// Match the call and start its body as a task on the services' executor. Returns false
// (and answers nothing) when the name is not a command: the host then answers the
// framework's not-found failure. `respond` is called exactly once otherwise.
bool dispatch_command(const CommandTable& table, Services& services, Call call, Respond respond);

// The not-found failure text of the host.
std::string command_not_found(std::string_view name);

// Argument readers for bodies, after read_arguments passed.
inline const std::string& arg_text(const Call& call, const char* key) {
  return call.args.at(key).get_ref<const std::string&>();
}
inline std::uint64_t arg_u64(const Call& call, const char* key) {
  return call.args.at(key).get<std::uint64_t>();
}
inline std::uint32_t arg_u32(const Call& call, const char* key) {
  return static_cast<std::uint32_t>(call.args.at(key).get<std::uint64_t>());
}
template <class T>
const T& arg_typed(const Call& call, const char* key) {
  return std::any_cast<const T&>(call.typed.at(key));
}
inline std::optional<std::string> arg_optional_text(const Call& call, const char* key) {
  auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace velnor
