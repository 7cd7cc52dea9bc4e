/*
 * Connects the window host to the core: page requests become calls for the command table, and each
 * Outcome goes back as a Response. The services run on io_, served by two to eight workers, and on
 * blocking_, which has four threads of its own; updater steps use neither. A failed setup is
 * remembered and answers every later command. In the other direction, emit, capture_window and
 * collect_page_garbage reach the page through app_ and report a failure when it is null. Shutdown
 * stops the updater and the library watch before the runtime they may still be using.
 */
#include "app/core_host.hpp"

#include <algorithm>
#include <cstdio>

#include <unistd.h>

#include "capture/pick.hpp"
#include "data/data_dirs.hpp"
#include "error/json_depth.hpp"
#include "app/assets.hpp"
#include "app/commands.hpp"
#include "app/run_events.hpp"
#include "app/setup.hpp"
#include "mcp/mcp_state.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace velnor {

namespace {

// hardware_concurrency() may return 0 when it cannot tell, which the clamp turns into 2; 16 cores
// give 8.
unsigned worker_count() {
  unsigned n = std::thread::hardware_concurrency();
  return std::clamp(n, 2u, 8u);
}

// Text that is not valid UTF-8 gets replacement characters here; the default handler would throw.
std::string dump(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

}  // namespace

CoreHost::CoreHost(std::vector<std::string> files)
    : files_(std::move(files)),
      table_(application_commands()),
      updater_(update::settings(), kAppVersion),
      work_(asio::make_work_guard(io_)),
      blocking_(4),
      services_(io_.get_executor(), blocking_, this) {
  unsigned n = worker_count();
  // The threads start in the body, once every member is built. work_ keeps run() from returning
  // while nothing is queued.
  for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { io_.run(); });
}

CoreHost::~CoreHost() {
  updater_.stop();
  stop_library_watch(services_);
  stop_runtime();
}

// Leaves queued io_ handlers unrun and waits only for the running ones. It must not be called on a
// worker, which would then join itself. The destructor's call after exiting() finds workers_
// already empty.
void CoreHost::stop_runtime() {
  work_.reset();
  io_.stop();
  for (auto& t : workers_) {
    if (t.joinable()) t.join();
  }
  workers_.clear();
  blocking_.stop();
  blocking_.join();
}

std::optional<std::string> CoreHost::ready() {
  Status status = setup_hook(services_, files_);
  if (!status) setup_failure_ = status.error().message();
  return setup_failure_;
}

Result<Call> call_from_request(platform::Request request) {
  Call call;
  call.name = std::move(request.command);
  call.window = std::move(request.window);
  call.headers = std::move(request.headers);
  call.raw = request.raw;
  if (call.raw) {
    call.body = std::move(request.body);
    return call;
  }
  if (request.body.empty()) return call;
  // Nothing recurses through the arguments without bound: a command may write them
  // back out (a manifest, a name) or walk them.
  if (nests_deeper_than(request.body)) return Error::bad_request(nested_too_deeply("the request"));
  // With exceptions off, malformed text yields a discarded value instead of a throw. The body is
  // parsed before it is moved into the call.
  auto parsed = Json::parse(request.body, nullptr, false);
  if (parsed.is_discarded()) return Error::bad_request("the arguments are not valid JSON");
  call.args = std::move(parsed);
  call.body = std::move(request.body);
  return call;
}

platform::Response response_for(const Outcome& outcome) {
  if (!outcome.ok) return platform::Response::failure(outcome.failure);
  if (outcome.answer.is_bytes()) {
    return platform::Response::bytes(std::get<Bytes>(outcome.answer.value));
  }
  return platform::Response::json(outcome.answer.json_text());
}

void CoreHost::updater_call(std::string step, platform::Reply reply) {
  // Downloads take long and install writes the disk: the updater's own threads, never
  // a worker nor the blocking pool that reading, import and export need.
  auto pending = std::make_shared<platform::Reply>(std::move(reply));
  updater_.run(step, [pending](Result<Json> answer) {
    if (!answer) {
      pending->failure(answer.error().message());
      return;
    }
    pending->json(answer->dump(-1, ' ', false, Json::error_handler_t::replace));
  });
}

void CoreHost::command(platform::Request request, platform::Reply reply) {
  // Nothing is set up to answer anything else; the page's start fails with this and its
  // start-up notice shows it.
  if (setup_failure_) {
    reply.failure(*setup_failure_);
    return;
  }
  constexpr std::string_view kUpdater = "plugin:updater|";
  if (std::string_view(request.command).starts_with(kUpdater)) {
    updater_call(request.command.substr(kUpdater.size()), std::move(reply));
    return;
  }
  auto call = call_from_request(std::move(request));
  if (!call) {
    reply.failure(call.error().message());
    return;
  }
  // Copied now because the call is moved away below and the not-found message still needs the
  // name.
  std::string name = call->name;
  auto pending = std::make_shared<platform::Reply>(std::move(reply));
  bool handled = dispatch_command(table_, services_, std::move(*call),
                                  [pending](Outcome outcome) { pending->send(response_for(outcome)); });
  if (!handled) pending->failure(command_not_found(name));
}

std::optional<platform::Asset> CoreHost::asset(std::string_view path) {
  const EmbeddedAsset* entry = find_asset(embedded_assets(), path);
  if (!entry) return std::nullopt;
  auto bytes = decompress(*entry);
  // An asset that fails to decompress is logged and then looks to the caller like one that does
  // not exist.
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return std::nullopt;
  }
  return platform::Asset{std::move(*bytes), std::string(content_type_for(path))};
}

void CoreHost::files_opened(std::vector<std::string> uris) {
  run_event_callback(services_, RunEvent::open_documents(std::move(uris)));
}

void CoreHost::exiting() {
  updater_.stop();  // a download under way must not hold the exit
  stop_library_watch(services_);
  // The assistant server stops before the process ends, whatever a command is doing.
  run_event_callback(services_, RunEvent::exit());
  // Last, because the exit event blocks on a coroutine that needs running workers to finish.
  stop_runtime();
}

std::optional<std::string> CoreHost::emit(std::string_view event, const OrderedJson& payload,
                                          std::string_view window) {
  // Read once, so that the check and the call use the same pointer even if attach() changes it
  // meanwhile.
  platform::App* app = app_.load();
  if (!app) return std::string("the application has no window");
  return app->emit(std::string(event), dump(payload), std::string(window));
}

void CoreHost::capture_window(std::string window, std::function<void(Result<WindowImage>)> done) {
  platform::App* app = app_.load();
  if (!app) {
    done(Error::capture("there is no window to capture"));
    return;
  }
  app->post([app, window = std::move(window), done = std::move(done)]() mutable {
    const auto pid = static_cast<std::uint32_t>(getpid());
    std::vector<platform::Window*> windows = app->windows();
    std::vector<capture::Candidate> candidates;
    std::string title;
    for (platform::Window* w : windows) {
      // One candidate for each window, in the same order and with hidden ones included, since the
      // chosen index is applied to windows below.
      candidates.push_back(
          {w->title(), pid, w->width(), w->height(), w->is_minimized() || !w->is_visible()});
      if (w->label() == window) title = w->title();
    }
    // The choice is made by title, so the label was translated first; a label that matches no
    // window leaves the title empty.
    auto chosen = capture::pick(candidates, pid, title);
    if (!chosen) {
      done(capture::window_not_found(candidates, pid, title));
      return;
    }
    windows[*chosen]->snapshot([done](std::optional<platform::Image> image, std::string why) {
      if (!image) {
        done(Error::capture(why));
        return;
      }
      done(WindowImage{image->width, image->height, image->stride, std::move(image->pixels)});
    });
  });
}

void CoreHost::collect_page_garbage(std::string window,
                                    std::function<void(std::optional<std::string>)> done) {
  platform::App* app = app_.load();
  if (!app) {
    done(std::string("the application has no window"));
    return;
  }
  app->post([app, window = std::move(window), done = std::move(done)]() mutable {
    // Looked up when the posted function runs, not when it was requested: a window closed in
    // between gets the message below.
    platform::Window* w = app->window(window);
    if (!w) {
      done("the window " + window + " is not open");
      return;
    }
    w->collect_garbage(std::move(done));
  });
}

}  // namespace velnor
