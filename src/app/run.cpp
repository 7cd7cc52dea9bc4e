#include "app/run.hpp"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/data_dirs.hpp"
#include "desktop/window_icon.hpp"
#include "app/assets.hpp"
#include "app/command_line.hpp"
#include "app/core_host.hpp"
#include "platform/hand_over.hpp"
#include "platform/platform.hpp"
#include "platform/script_engine.hpp"
#include "platform/ui_graphics.hpp"
#include "update/config.hpp"
#include "update/install.hpp"
#include "update/url.hpp"

namespace velnor {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;
// glibc gives each thread that allocates an arena of its own, up to eight per core; the
// command workers, the blocking pool and the toolkit's threads each keep one's free pages.
// Two arenas hold about 6 MB less with a book open; the core's threads allocate little at
// once, so sharing them costs no measurable time.
constexpr int kMallocArenas = 2;

struct ContextJob {
  bool automation = false;
  platform::AppConfig config;
};

// The fixed configuration of the application and its window.
platform::AppConfig build_context(bool automation) {
  platform::AppConfig config;
  config.identifier = kAppIdentifier;
  config.name = "Velnor";
  config.version = kAppVersion;
  config.window_label = "main";
  config.width = 1280;
  config.height = 800;
  config.min_width = 960;
  config.min_height = 640;
  update::Settings services = update::settings();
  auto feedback = update::parse_address(services.feedback_endpoint);
  config.content_security_policy = content_security_policy(
      embedded_script_hashes(), "velnor://localhost", feedback ? feedback->origin : std::string());
  config.endpoints_json = nlohmann::json{{"update", services.update_endpoint},
                                         {"feedback", services.feedback_endpoint}}
                              .dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  if (auto data = data_folder()) config.data_folder = data->string();
  config.automation = automation;
  config.icon_name = desktop::kIconName;
  config.icon_png = desktop::window_icon_png();
  return config;
}

// The context is built on a thread of its own with a large stack, as the start-up
// has always done; a start that cannot make that thread cannot go on.
platform::AppConfig build_context_on_large_stack(bool automation) {
  ContextJob job{automation, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        auto* j = static_cast<ContextJob*>(data);
        j->config = build_context(j->automation);
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  pthread_join(thread, nullptr);
  return job.config;
}

}  // namespace

int run(int argc, char** argv) {
  // Before anything starts: the help, the version and a refusal print and end here,
  // also while another Velnor runs (it would otherwise be handed the arguments).
  const CommandLine line = read_command_line(std::vector<std::string>(argv + std::min(argc, 1), argv + argc), kAppVersion);
  switch (line.action) {
    case CommandLine::Action::help:
    case CommandLine::Action::version:
      std::fputs(line.said.c_str(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::refuse:
      std::fputs(line.said.c_str(), stderr);
      return kUsageStatus;
    case CommandLine::Action::run:
      break;
  }
  for (const std::string& missing : line.missing) std::fputs(missing.c_str(), stderr);

  // First, while this is the only thread: it changes the environment.
  platform::prepare_ui_graphics();
  platform::prepare_script_engine();
  mallopt(M_ARENA_MAX, kMallocArenas);
  // While another Velnor runs, this launch only hands it the files: before the context,
  // the core's threads or the toolkit are made for a window that will never open.
  switch (platform::hand_over_to_running(kAppIdentifier, line.files)) {
    case platform::HandOver::handed:
      return 0;
    case platform::HandOver::unanswered:
      return 1;
    case platform::HandOver::none_running:
      break;
  }
  // Before anything could replace it: the file a restart runs again.
  update::remember_executable();
  std::string program_name = argc > 0 ? argv[0] : "velnor";
  const std::vector<std::string>& files = line.files;

  platform::AppConfig config = build_context_on_large_stack(line.automation);
  bool restart = false;
  int status = 0;
  {
    CoreHost host(files);
    auto app = platform::make_app(std::move(config), host);
    host.attach(app.get());
    status = app->run(files);
    restart = app->restart_requested();
    host.attach(nullptr);
  }
  if (restart) {
    // The file an update replaced, not /proc/self/exe (which names the deleted old one
    // after the rename); a fresh start with no files to open and no switches.
    std::string program = update::install_target().string();
    platform::restart_process(program.empty() ? "/proc/self/exe" : program, {program_name});
    return 1;
  }
  return status;
}

}  // namespace velnor
