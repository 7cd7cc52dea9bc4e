/*
 * Builds the answers to page calls and hands each to its sink at most once. A Reply that is
 * overwritten or destroyed while it still holds a sink sends a 500 failure through the same path.
 */
#include <nlohmann/json.hpp>

#include "platform/platform.hpp"

namespace velnor::platform {

Response Response::json(std::string compact) {
  return Response{200, "application/json", std::move(compact)};
}

Response Response::bytes(std::string octets) {
  return Response{200, "application/octet-stream", std::move(octets)};
}

Response Response::failure(std::string_view message, int status) {
  using nlohmann::json;
  // Invalid UTF-8 in the message becomes the replacement character; the default handler would
  // throw.
  return Response{status, "application/json",
                  json(std::string(message)).dump(-1, ' ', false, json::error_handler_t::replace)};
}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    if (sink_) send(Response::failure("the call was dropped without an answer", 500));
    sink_ = std::move(other.sink_);
  }
  return *this;
}

Reply::~Reply() {
  if (sink_) send(Response::failure("the call was dropped without an answer", 500));
}

void Reply::send(Response response) {
  // Emptying the member first makes a second send do nothing.
  auto sink = std::move(sink_);
  sink_.reset();
  if (sink) sink->finish(std::move(response));
}

}  // namespace velnor::platform
