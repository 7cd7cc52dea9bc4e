// An installation killed while it writes the new program leaves its temporary file
// beside the program; the next start removes it, and never the file of an installation
// still under way.
#include "update/install.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "support/scratch_dir.hpp"

namespace velnor::update {
namespace {

namespace fs = std::filesystem;

const std::string kOldProgram = "\x7f" "ELF the program as installed";

void write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary file of an installation over `target` in its folder, if one is there.
std::optional<fs::path> install_temporary(const fs::path& target) {
  for (const auto& e : fs::directory_iterator(target.parent_path()))
    if (is_install_temporary(e.path().filename().string(), target)) return e.path();
  return std::nullopt;
}

// Whether some process holds `path` as a file being written.
bool held(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return !free;
}

TEST(InstallLeftovers, AKilledInstallationsFileGoesAtTheNextStartAndARunningOnesStays) {
  test::ScratchDir dir;
  const fs::path target = dir / "velnor";
  write(target, kOldProgram);
  // Files of other names stay whatever they are: only this program's installations count.
  const char* others[] = {".velnor.update-AbC12", ".velnor.update-AbC1234", ".velnor.update-AbC_12",
                          "velnor.update-AbC123", ".other.update-AbC123", ".velnor.writing"};
  for (const char* name : others) write(dir / name, "not an installation's");
  const std::string package = "\x7f" "ELF" + std::string(16 << 20, 'n');

  // A child installs over and over; stopped while it holds its temporary file, the
  // clean-up leaves that file alone, and once the child is killed, removes it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (;;)
      if (!install_package(package, target)) ::_exit(3);
  }
  // However the test ends, the child does not outlive it.
  struct Reaper {
    pid_t pid;
    bool reaped = false;
    ~Reaper() {
      if (reaped) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{child};
  std::optional<fs::path> caught;
  // The bound only ends a failing run (a child that never writes); each round takes
  // a few milliseconds.
  for (int round = 0; round < 20000 && !caught; ++round) {
    ::kill(child, SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "the installing child ended: " << status;
    if (auto temp = install_temporary(target); temp && held(*temp)) {
      caught = temp;
    } else {
      ::kill(child, SIGCONT);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ASSERT_TRUE(caught) << "the child was never caught holding the file it writes";
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(remove_install_leftovers(target).empty());
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(*caught)) << "the file of a running installation stays";

  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  reaper.reaped = true;
  ASSERT_TRUE(fs::exists(*caught)) << "the killed installation left its file";
  ::testing::internal::CaptureStderr();
  const auto removed = remove_install_leftovers(target);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(removed, std::vector<fs::path>{*caught});
  EXPECT_FALSE(fs::exists(*caught));
  EXPECT_NE(said.find(caught->string()), std::string::npos) << said;
  // The program is one whole version, the old or the new.
  const std::string program = read(target);
  EXPECT_TRUE(program == kOldProgram || program == package);
  for (const char* name : others) EXPECT_EQ(read(dir / name), "not an installation's") << name;
  EXPECT_TRUE(remove_install_leftovers(fs::path()).empty()) << "no program noted, nothing to look at";
}

}  // namespace
}  // namespace velnor::update
