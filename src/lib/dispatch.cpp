/*
 * Turns a call from the page into one answer. The table maps a name to its command; dispatch looks
 * the call up there, has its arguments checked against the command's specs, and only then spawns
 * the body on the services' executor. Values made by typed readers travel to the body inside the
 * call itself. A rejected argument is answered before dispatch returns, a started body answers
 * later from its task.
 */
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <limits>

#include "lib/command.hpp"

namespace velnor {

void CommandTable::add(Command command) {
  // Copied out first, because the command is moved into the map together with its key. Adding a
  // name twice replaces the earlier command.
  std::string name = command.name;
  commands_.insert_or_assign(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(std::string(name));
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

std::string command_not_found(std::string_view name) {
  return "command " + std::string(name) + " not found";
}

namespace {

const char* type_word(ArgType type) {
  switch (type) {
    case ArgType::Text: return "a string";
    case ArgType::U32: return "an unsigned 32-bit integer";
    case ArgType::U64: return "an unsigned 64-bit integer";
    case ArgType::Object: return "an object";
    case ArgType::Any: return "a value";
    case ArgType::OptionalText: return "a string or null";
    case ArgType::Typed: return "a value";
  }
  return "a value";
}

// A whole number of zero or more, whichever way the JSON reader stored it.
bool is_unsigned(const Json& v) {
  // The library keeps a parsed 5 as unsigned but one built from a C++ int as signed, so both forms
  // pass; -1 and 5.0 do not.
  return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
}

bool has_type(const Json& v, ArgType type) {
  switch (type) {
    case ArgType::Text: return v.is_string();
    case ArgType::U32:
      // 4294967295 passes and 4294967296 is refused, so the narrowing cast in arg_u32 loses
      // nothing.
      return is_unsigned(v) && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max();
    case ArgType::U64: return is_unsigned(v);
    case ArgType::Object: return v.is_object();
    case ArgType::Any: return true;
    case ArgType::OptionalText: return v.is_string() || v.is_null();
    case ArgType::Typed: return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> read_arguments(const Command& command, Call& call) {
  // Raw-body commands declare no arguments and must leave here, since the next check refuses raw
  // calls.
  if (command.args.empty()) return std::nullopt;
  if (call.raw || !call.args.is_object()) {
    return "invalid args for command " + command.name + ": expected a JSON object";
  }
  for (const auto& spec : command.args) {
    auto it = call.args.find(spec.key);
    if (it == call.args.end()) {
      // An absent optional key passes here and a null one passes has_type; arg_optional_text gives
      // nullopt for both.
      if (spec.type == ArgType::OptionalText) continue;
      return "invalid args `" + spec.key + "` for command `" + command.name +
             "`: command " + command.name + " missing required key " + spec.key;
    }
    if (!has_type(*it, spec.type)) {
      return "invalid args `" + spec.key + "` for command `" + command.name + "`: expected " +
             type_word(spec.type) + ", found " + std::string(it->type_name());
    }
    if (spec.type == ArgType::Typed && spec.read) {
      TypedRead read = spec.read(call, *it);
      // An empty failure text means success, so a reader must give a non-empty message to reject
      // the call.
      if (!read.failure.empty()) {
        return "invalid args `" + spec.key + "` for command `" + command.name + "`: " + read.failure;
      }
      call.typed[spec.key] = std::move(read.value);
    }
  }
  return std::nullopt;
}

bool dispatch_command(const CommandTable& table, Services& services, Call call, Respond respond) {
  const Command* command = table.find(call.name);
  if (!command) return false;
  if (auto rejection = read_arguments(*command, call)) {
    respond(Outcome::fail(*rejection));
    return true;
  }
  // The task owns copies of the body and the call, but holds services by reference, so services
  // must outlive it.
  Body body = command->body;
  asio::co_spawn(
      services.executor(),
      [body, &services, call = std::move(call), respond]() mutable -> asio::awaitable<void> {
        std::optional<Outcome> outcome;
        try {
          Result<Answer> result = co_await body(call, services);
          if (result.ok()) {
            outcome.emplace(Outcome::success(std::move(result).value()));
          } else {
            outcome.emplace(Outcome::fail(result.error().message()));
          }
        } catch (const std::exception& e) {
          // A body is not meant to throw; answer rather than leave the page waiting.
          outcome.emplace(Outcome::fail(std::string("the command failed: ") + e.what()));
        }
        // Outside the try, so an exception from respond is not taken for a body failure and
        // answered a second time.
        respond(std::move(*outcome));
      },
      asio::detached);
  return true;
}

}  // namespace velnor
