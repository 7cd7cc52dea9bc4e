// Replacing the program: refused, before a byte is written, when the program is not this
// user's to replace (the system's package manager installed it, or it cannot be written),
// each refusal saying which.
#include "update/install.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/scratch_dir.hpp"

namespace velnor::update {
namespace {

namespace fs = std::filesystem;

// The literal is split after \x7f because E is a hexadecimal digit and would otherwise be read as
// part of the escape.
const std::string kInstalled = "\x7f" "ELF the program as installed";
const std::string kPackage = "\x7f" "ELF the next program";
const std::string kBySystem =
    "update: the update could not be installed: Velnor is installed for the whole system, and the "
    "system's package manager updates it";
// The whole message, path included, since the tests compare it for equality and not by a fragment.
std::string unwritable(const fs::path& program) {
  return "update: the update could not be installed: the program " + program.string() +
         " cannot be written, so Velnor cannot replace it";
}
// Mode 0555, used on files and on folders alike. The execute bits let a folder with this mode
// still be entered, so the program inside can be looked at though nothing can be added.
const fs::perms kReadOnly = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
std::string read(const fs::path& file) {
  std::ostringstream out;
  out << std::ifstream(file, std::ios::binary).rdbuf();
  return out.str();
}

struct Case {
  const char* name;
  // Makes the program's situation from the program's path and the package manager's list.
  std::function<void(const fs::path& program, const fs::path& list)> arrange;
  // The answer expected from replaceable(); it also decides whether install_package() must succeed
  // and, if not, which message it must give.
  Replaceable replaceable;
};

TEST(ReplacingTheProgram, OnlyAProgramThisUserMayWriteAndNoPackageHoldsIsReplaced) {
  // Where the list names the program's path with ".old" added, the path is only the beginning of a
  // line: an entry must match whole to count.
  const Case cases[] = {
      {"a program of the user's own", [](const fs::path&, const fs::path&) {}, Replaceable::yes},
      {"a program listed among the package's files",
       [](const fs::path& program, const fs::path& list) {
         write(list, "/.\n/usr/bin\n" + program.string() + "\n/usr/share/applications\n");
       },
       Replaceable::by_package_manager},
      {"listed, and nobody may write it: the package manager's still",
       [](const fs::path& program, const fs::path& list) {
         // Both grounds for refusal hold here, and the package manager's must be the one reported.
         write(list, program.string() + "\n");
         fs::permissions(program, kReadOnly);
       },
       Replaceable::by_package_manager},
      {"another package's list does not count",
       [](const fs::path& program, const fs::path& list) { write(list, program.string() + ".old\n"); },
       Replaceable::yes},
      {"a program nobody may write",
       [](const fs::path& program, const fs::path&) { fs::permissions(program, kReadOnly); },
       Replaceable::unwritable},
      // The superuser passes every access check: the folder's own bits must refuse it.
      {"a program in a folder nobody may write (mode 0555)",
       [](const fs::path& program, const fs::path&) { fs::permissions(program.parent_path(), kReadOnly); },
       Replaceable::unwritable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    fs::create_directory(dir / "bin");
    const fs::path program = dir / "bin" / "velnor";
    write(program, kInstalled);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    // Only a path so far: cases that write no list run with this file absent, which must count as
    // not listed.
    const fs::path list = dir / "velnor.list";
    c.arrange(program, list);

    EXPECT_EQ(replaceable(program, list), c.replaceable);
    Status installed = install_package(kPackage, program, list);
    // Restored before the first assertion that can leave the test, because a folder without its
    // write bit does not let an ordinary user delete what is in it.
    fs::permissions(dir / "bin", fs::perms::owner_all);
    if (c.replaceable == Replaceable::yes) {
      EXPECT_TRUE(installed.ok()) << installed.error().message();
      EXPECT_EQ(read(program), kPackage);
      continue;
    }
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().message(),
              c.replaceable == Replaceable::by_package_manager ? kBySystem : unwritable(program));
    EXPECT_EQ(read(program), kInstalled);
    // One entry means the program alone, so a refused installation left no temporary file beside
    // it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1);
  }
}

TEST(ReplacingTheProgram, AProgramInAFolderTheUserCannotWriteIsRefusedUntouched) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser may write any folder";
  test::ScratchDir dir;
  fs::create_directory(dir / "bin");
  const fs::path program = dir / "bin" / "velnor";
  write(program, kInstalled);
  // The program file keeps its owner's write bit, so the folder's mode 0500 is the only obstacle.
  // A new file could not be created here nor renamed over the old one.
  fs::permissions(dir / "bin", fs::perms::owner_read | fs::perms::owner_exec);
  Status installed = install_package(kPackage, program);
  fs::permissions(dir / "bin", fs::perms::owner_all);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), unwritable(program));
  EXPECT_EQ(read(program), kInstalled);
}

TEST(ReplacingTheProgram, ARefusedInstallationLeavesOnlyTheProgram) {
  test::ScratchDir dir;
  fs::create_directory(dir / "bin");
  const fs::path program = dir / "bin" / "velnor";
  write(program, kInstalled);
  // The reverse of the test before: the folder is writable and the file is not. Renaming a new
  // file over the program needs only the folder's permission, so the refusal has to come from
  // looking at the program's own mode.
  fs::permissions(program, fs::perms::owner_read | fs::perms::owner_exec);
  Status installed = install_package(kPackage, program);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().message(), unwritable(program));
  EXPECT_EQ(read(program), kInstalled);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "bin"), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace velnor::update
