// A raw body too large to cross from the page in one request comes as numbered parts,
// each a request of its own. The parts are kept until the last has come, in order and
// whole; only then is the body handed on. A part that breaks the sequence drops its
// body, so nothing made of a partial body ever reaches a command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"

namespace velnor {
struct Call;
}

namespace velnor::ipc {

// Most parts one body may come in, and most bytes one part may carry.
inline constexpr std::uint32_t kMaxBodyParts = 4096;
inline constexpr std::size_t kMaxPartBytes = 16u << 20;
// Most bodies left unfinished at once (a page gone midway leaves its body behind):
// beyond it the oldest is dropped.
inline constexpr std::size_t kMaxUnfinishedBodies = 4;

// What a part says of itself.
struct PartHeader {
  std::string owner;         // what the body is for (a book's id): one body at a time each
  std::string body;          // the sender's id of this one body
  std::uint32_t index = 0;   // from 0
  std::uint32_t count = 0;   // the body's parts
  std::uint64_t size = 0;    // the whole body's bytes
};

// The header of a part from the call's headers: `owner_header` names the owner, then
// body-id, part, parts and size (decimal). BadRequest naming the header that is
// missing or malformed.
Result<PartHeader> read_part_header(const Call& call, const std::string& owner_header);

// The bodies being received. Safe to use from several threads.
class BodyParts {
 public:
  // Takes one part. The whole body once its last part has come; nothing while parts are
  // still to come. A first part starts its owner's body afresh (one left unfinished is
  // dropped). A part of another body than its owner's current one is refused and leaves
  // that one alone; a part out of order, repeated, oversized or disagreeing with its
  // body's count or size is refused and drops the body.
  Result<std::optional<std::string>> add(const PartHeader& part, std::string_view bytes);

  // The bodies still waiting for parts.
  std::size_t unfinished() const;

 private:
  struct Body {
    PartHeader header;
    std::uint32_t next = 0;
    std::string bytes;
  };
  mutable std::mutex mutex_;
  std::vector<Body> bodies_;  // oldest first
};

}  // namespace velnor::ipc
