// A stand-in core for the helper's life test: lays out one book through the real
// helper, prints its own pid and the helper's, then waits to be killed.
#include <unistd.h>

#include <cstdio>

#include "export_fixtures.hpp"
#include "tools.hpp"

int main() {
  using namespace velnor::exports;
  Typesetter helper(test::built_helper());
  auto laid = compile(helper, test::model(Style::Book, {test::para("x")}));
  if (!laid) {
    std::fprintf(stderr, "%s\n", laid.error().message().c_str());
    return 1;
  }
  std::printf("%d %d\n", static_cast<int>(::getpid()), static_cast<int>(helper.helper_pid()));
  std::fflush(stdout);
  while (true) ::pause();
}
