/*
 * Reads a part's headers and joins the parts of each body in order. The bodies under way sit in
 * one list behind a mutex, at most one for each owner, and each remembers the index it expects
 * next. A first part opens a body, later ones must match it and follow on, and the last one takes
 * it off the list and returns it whole.
 */
#include "ipc/body_parts.hpp"

#include <algorithm>
#include <charconv>

#include "lib/command.hpp"

namespace velnor::ipc {

namespace {

// Most bytes reserved ahead from a part's word: the rest grows as the parts come.
constexpr std::uint64_t kMaxReserve = 64u << 20;
// Longest body id taken.
constexpr std::size_t kMaxBodyId = 128;

// Digits only, so signs and spaces are refused. Twenty characters are enough for the largest
// 64-bit value, and leading zeros are accepted within that length. A number too big for N is
// refused too: 4294967296 gives nothing for a 32-bit N.
template <class N>
std::optional<N> decimal(const std::string& text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  N value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string part_name(const PartHeader& part) {
  return "part " + std::to_string(part.index) + " of body " + part.body;
}

}  // namespace

// Checks only that each value is present and well formed. Whether the numbers make sense together
// is left to BodyParts::add: "parts: 0" passes here and is refused there.
Result<PartHeader> read_part_header(const Call& call, const std::string& owner_header) {
  PartHeader part;
  const std::string* owner = call.header(owner_header);
  if (!owner || owner->empty()) return Error::bad_request("missing header " + owner_header);
  part.owner = *owner;
  const std::string* body = call.header("body-id");
  if (!body || body->empty() || body->size() > kMaxBodyId) return Error::bad_request("missing header body-id");
  part.body = *body;
  const std::string* index = call.header("part");
  auto read_index = index ? decimal<std::uint32_t>(*index) : std::nullopt;
  if (!read_index) return Error::bad_request("missing header part");
  part.index = *read_index;
  const std::string* count = call.header("parts");
  auto read_count = count ? decimal<std::uint32_t>(*count) : std::nullopt;
  if (!read_count) return Error::bad_request("missing header parts");
  part.count = *read_count;
  const std::string* size = call.header("size");
  auto read_size = size ? decimal<std::uint64_t>(*size) : std::nullopt;
  if (!read_size) return Error::bad_request("missing header size");
  part.size = *read_size;
  return part;
}

Result<std::optional<std::string>> BodyParts::add(const PartHeader& part, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  auto held = std::find_if(bodies_.begin(), bodies_.end(), [&](const Body& b) { return b.header.owner == part.owner; });
  const bool ours = held != bodies_.end() && held->header.body == part.body;
  // A refusal of a part of the body held drops that body: what came of it cannot be finished.
  auto refuse = [&](std::string why) -> Result<std::optional<std::string>> {
    // This invalidates `held` and any reference to its body, so a caller must return at once.
    if (ours) bodies_.erase(held);
    return Error::bad_request(std::move(why));
  };

  if (part.count == 0 || part.count > kMaxBodyParts) {
    return refuse("a body comes in 1 to " + std::to_string(kMaxBodyParts) + " parts, not " + std::to_string(part.count));
  }
  if (part.index >= part.count) return refuse(part_name(part) + " is past its " + std::to_string(part.count) + " parts");
  if (bytes.size() > kMaxPartBytes) {
    return refuse(part_name(part) + " holds more than " + std::to_string(kMaxPartBytes) + " bytes");
  }
  // Widened first because the product can reach 4096 × 16,777,216 = 68,719,476,736, which does not
  // fit in 32 bits.
  if (part.size > static_cast<std::uint64_t>(part.count) * kMaxPartBytes) {
    return refuse("body " + part.body + " is larger than its " + std::to_string(part.count) + " parts can hold");
  }

  if (part.index == 0) {
    // Holds for a repeated first part of the same body too, which starts over. `held` is invalid
    // from here on, so the refusals in this branch must not go through `refuse`, which could erase
    // it again.
    if (held != bodies_.end()) bodies_.erase(held);  // its owner's earlier body, left unfinished
    if (bytes.size() > part.size) return Error::bad_request(part_name(part) + " holds more than the body's size");
    // A body of one part is never stored, so it cannot push out another owner's unfinished one.
    if (part.count == 1) {
      if (bytes.size() < part.size) return Error::bad_request("body " + part.body + " holds less than its size");
      return std::optional<std::string>(std::string(bytes));
    }
    // The oldest is the one whose first part came earliest; later parts do not renew its place.
    if (bodies_.size() >= kMaxUnfinishedBodies) bodies_.erase(bodies_.begin());
    Body body{part, 1, {}};
    // The size is only the sender's word, so a huge one must not claim that much memory at once.
    body.bytes.reserve(static_cast<std::size_t>(std::min(part.size, kMaxReserve)));
    body.bytes.append(bytes);
    bodies_.push_back(std::move(body));
    return std::optional<std::string>();
  }

  if (!ours) return Error::bad_request(part_name(part) + " came without the parts before it");
  Body& body = *held;
  if (part.count != body.header.count || part.size != body.header.size) {
    return refuse(part_name(part) + " disagrees with its first part on the body's parts or size");
  }
  // With part 2 expected, part 1 "came twice" and part 3 "came before part 2".
  if (part.index < body.next) return refuse(part_name(part) + " came twice");
  if (part.index > body.next) return refuse(part_name(part) + " came before part " + std::to_string(body.next));
  // Cannot wrap: every append is checked first, so the bytes held never exceed the stated size.
  if (bytes.size() > body.header.size - body.bytes.size()) return refuse(part_name(part) + " holds more than the body's size");
  body.bytes.append(bytes);
  body.next += 1;
  if (body.next < body.header.count) return std::optional<std::string>();
  // Only the last part can show that a body is too short, since parts need not be full.
  if (body.bytes.size() < body.header.size) return refuse("body " + part.body + " holds less than its size");
  // Moved out before the erase, which destroys the body that `body` refers to.
  std::string whole = std::move(body.bytes);
  bodies_.erase(held);
  return std::optional<std::string>(std::move(whole));
}

std::size_t BodyParts::unfinished() const {
  std::lock_guard lock(mutex_);
  return bodies_.size();
}

}  // namespace velnor::ipc
