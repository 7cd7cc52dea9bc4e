// The window host as the core sees it: one application, its windows, the page's calls
// and events. Nothing here names a toolkit type; the Linux realisation lives in
// gtk_app.cpp and a Mac one would implement the same interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::platform {

// One command call from the page.
struct Request {
  std::string command;                         // percent-decoded name
  std::string window;                          // label of the calling window
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  bool raw = false;  // true: octets (application/octet-stream); false: JSON text
};

// What finally goes back to the page.
struct Response {
  int status = 200;
  std::string content_type;  // "application/json" or "application/octet-stream"
  std::string body;

  static Response json(std::string compact);
  static Response bytes(std::string octets);
  // A failure: the message as a JSON string.
  static Response failure(std::string_view message, int status = 400);
};

// Receives the one answer of a call; implemented by the host.
class ReplySink {
 public:
  virtual ~ReplySink() = default;
  virtual void finish(Response response) = 0;  // any thread, exactly once
};

// The pending answer of one call. Move-only; answering consumes it, so a call is
// answered exactly once. Destroyed unanswered, it answers a failure so the page never
// waits forever.
class Reply {
 public:
  Reply() = default;
  explicit Reply(std::shared_ptr<ReplySink> sink) : sink_(std::move(sink)) {}
  Reply(Reply&&) noexcept = default;
  Reply& operator=(Reply&& other) noexcept;
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  ~Reply();

  void json(std::string compact) { send(Response::json(std::move(compact))); }
  void bytes(std::string octets) { send(Response::bytes(std::move(octets))); }
  void failure(std::string_view message, int status = 400) {
    send(Response::failure(message, status));
  }
  void send(Response response);
  bool answered() const { return !sink_; }

 private:
  std::shared_ptr<ReplySink> sink_;
};

// A file served to the web view.
struct Asset {
  std::string bytes;
  std::string content_type;
};

// The core, as the host calls it. Every call but `asset` is made on the UI thread and
// returns at once; long work answers the Reply later from another thread. `asset` may be
// called from several threads at once.
class Host {
 public:
  virtual ~Host() = default;
  // The application is ready and the window exists (or, under automation, will be made
  // for the session): set up shared state. After a failure, named on standard error, the
  // window stays to show it (every call of the page answers it) and the process ends
  // with status 1 once it is closed.
  virtual std::optional<std::string> ready() = 0;
  virtual void command(Request request, Reply reply) = 0;
  virtual std::optional<Asset> asset(std::string_view path) = 0;
  // Files another launch asked us to open, as URIs (file:// and others).
  virtual void files_opened(std::vector<std::string> uris) = 0;
  // The event loop is about to end; runs on the UI thread, blocking it.
  virtual void exiting() = 0;
};

// The fixed configuration of the application and its window.
struct AppConfig {
  std::string identifier;  // reverse-DNS name, also the single-instance name
  std::string name;        // product name and window title
  std::string version;
  std::string window_label = "main";
  int width = 1280;
  int height = 800;
  int min_width = 960;
  int min_height = 640;
  std::string content_security_policy;  // sent with every page document
  std::string data_folder;              // the web view keeps local storage beneath it
  bool automation = false;              // let a WebDriver session drive the window
  std::string endpoints_json = "{}";    // the service addresses the page's bridge carries
  std::string icon_name;                // the window's icon in the desktop's icon theme
  std::string_view icon_png;            // the picture shown when the theme has no such icon
};

// A window's pixels: 32-bit premultiplied ARGB in native byte order, rows top down.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t stride = 0;
  std::string pixels;
};

// A window of the application. Only the UI thread touches it.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual std::string title() const = 0;
  // Size in pixels of the window's content.
  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;
  virtual int scale_factor() const = 0;
  // The page as drawn (also while minimised); `done` runs once on the UI thread with the
  // image or a failure text.
  virtual void snapshot(std::function<void(std::optional<Image>, std::string)> done) = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual bool is_visible() const = 0;
  // Ask the page: it hears velnor://close-requested and may destroy or keep the window.
  virtual void request_close() = 0;
  virtual void destroy() = 0;
  // Move the window with the pointer, from the last button press in the page.
  virtual void start_dragging() = 0;
  // Collect the page's script heap now, not when the engine next allocates; `done` runs
  // once on the UI thread with nothing once it has run, else why it could not. A window
  // with no page (in unit tests) says so.
  virtual void collect_garbage(std::function<void(std::optional<std::string>)> done) {
    done(std::string("the window has no page"));
  }
};

class App {
 public:
  virtual ~App() = default;
  // Run the event loop until the application quits; returns the exit status. A second
  // launch hands its files (`files`) to the running instance and returns at once.
  virtual int run(const std::vector<std::string>& files) = 0;
  virtual void quit() = 0;
  // Send an event to every window (window empty) or one; any thread. An event sent
  // before the page listens is lost. Answers the failure text at once when the window
  // named is not open, else nothing.
  virtual std::optional<std::string> emit(std::string event, std::string payload_json,
                                          std::string window = {}) = 0;
  // Run fn on the UI thread; any thread.
  virtual void post(std::function<void()> fn) = 0;
  // Quit, and start the program again once the loop has ended.
  virtual void request_restart() = 0;
  virtual bool restart_requested() const = 0;
  // True when this process is the running instance (not a launch that forwarded).
  virtual bool primary() const = 0;
  virtual Window* window(std::string_view label) = 0;
  // Every open window; UI thread only.
  virtual std::vector<Window*> windows() = 0;
};

std::unique_ptr<App> make_app(AppConfig config, Host& host);

// Replace this process by a fresh start of `program` with `argv`. Returns only when
// that fails.
void restart_process(const std::string& program, const std::vector<std::string>& argv);

}  // namespace velnor::platform
