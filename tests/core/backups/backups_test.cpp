/*
 * Checks the copies kept of a book: one at each opening, which a rotation thins out, and special
 * copies made before a format change or after a failed carry, which the rotation leaves alone. The
 * fixture holds one book with the id b1 and a clock that a test sets by hand, so days and seconds
 * pass without waiting. open_at moves the clock and makes an opening copy, and names lists what is
 * left in the book's folder. The later tests put links, a pipe, bad ids and parallel openings in
 * the way.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "backups/backups.hpp"
#include "backups/rotation.hpp"
#include "files/regular.hpp"
#include "support/file_bytes.hpp"
#include "support/pipe_wait.hpp"
#include "support/scratch_dir.hpp"

namespace velnor::backups {
namespace {

constexpr std::uint64_t T = 1'700'000'000;  // some second, mid-day UTC

struct BackupsFixture : ::testing::Test {
  test::ScratchDir scratch;
  // Read from scratch, which must therefore stay declared above it.
  fs::path root = scratch.path();
  fs::path dir;
  fs::path book;
  std::uint64_t now = T;
  // Reads now at each call, so a test moves time by assigning now.
  Clock clock = [this] { return now; };

  void SetUp() override {
    dir = root / "backups";
    book = root / "Night.velnor";
    // Not a real archive: the copies are made byte for byte, without opening the book.
    test::write_bytes(book, "PK book bytes");
  }

  fs::path folder() const { return book_folder(dir, "b1"); }

  // The folder must exist, because the iterator throws when it does not.
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(folder())) out.insert(e.path().filename().string());
    return out;
  }

  // A failed copy is recorded and gives an empty path, so a loop of openings goes on. It writes
  // now, so it is not for use from several threads.
  fs::path open_at(std::uint64_t secs) {
    now = secs;
    auto made = backup(dir, "b1", book, clock);
    EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error().message());
    return made.ok() ? *made : fs::path();
  }
};

// Builds the expected names for the counters from one bound to the other, both included. Counter 1
// is the name without a counter, and 2 is the first one written out, as in 1700000000-2.velnor.
std::set<std::string> seconds_names(std::uint64_t secs, std::uint32_t from, std::uint32_t to) {
  std::set<std::string> out;
  for (std::uint32_t n = from; n <= to; ++n) out.insert(copy_file_name({secs, n}));
  return out;
}

TEST_F(BackupsFixture, ElevenOpeningsInOneSecond) {
  fs::path last;
  for (int i = 0; i < 11; ++i) last = open_at(T);
  // The counters have to be compared as numbers: as text, -10 and -11 would sort before -2, and
  // the newest copies would be the ones dropped.
  EXPECT_EQ(last.filename(), "1700000000-11.velnor");
  // The copy without counter sorts last and shares the tenth's day: the rotation drops it.
  EXPECT_EQ(names(), seconds_names(T, 2, 11));
  EXPECT_EQ(test::read_bytes(last), "PK book bytes");
}

TEST_F(BackupsFixture, TwelfthOpeningInOneSecondKeepsTheNewestCopy) {
  // Leaves the counters 2 to 11. The next copy goes one past the highest, to 12, and the rotation
  // then drops 2.
  for (int i = 0; i < 11; ++i) open_at(T);
  const fs::path twelfth = open_at(T);
  // The freed name without counter is not reused: the new copy sorts as the newest
  // and the oldest goes.
  EXPECT_EQ(twelfth.filename(), "1700000000-12.velnor");
  EXPECT_TRUE(fs::exists(twelfth));
  EXPECT_EQ(names(), seconds_names(T, 3, 12));
}

TEST_F(BackupsFixture, OneOpeningADayForFifteenDaysKeepsAll) {
  // The ten newest stay whatever their age. The five older ones stay because each is the newest of
  // its day and at most 14 days old.
  for (std::uint64_t d = 0; d < 15; ++d) open_at(T + d * kDay);
  EXPECT_EQ(names().size(), 15u);
  // A second copy on an old day goes; the day's newest stays.
  test::write_bytes(folder() / copy_file_name({T - 60, 1}), "older same day");
  // The extra copy was written by hand and not by an opening, so the rotation is called directly.
  // The copy is one minute older than the one at T and shares its day.
  ASSERT_TRUE(prune(folder(), now).ok());
  EXPECT_EQ(names().size(), 15u);
  EXPECT_FALSE(fs::exists(folder() / copy_file_name({T - 60, 1})));
}

TEST_F(BackupsFixture, ThirtyDayBoundary) {
  struct Case {
    std::uint64_t age;
    bool eleventh;  // pushed to the eleventh place by one more opening
    bool kept;
  };
  const std::vector<Case> cases = {
      {kMaxAge, false, true},       // among the ten newest: age does not matter
      {kMaxAge, true, false},       // eleventh and exactly 30 days old
      {kMaxAge - 1, true, true},    // eleventh, one second younger, its own day
  };
  for (const auto& c : cases) {
    // Each case needs an empty folder, since copies left by the one before would change the
    // places.
    fs::remove_all(dir);
    const std::uint64_t end = T + 40 * kDay;
    // For an age of 30 days the old copy is made at T plus 10 days, as the end lies 40 days after
    // T.
    const fs::path old = open_at(end - c.age);
    // Eight more in the last day, well after the old copy.
    for (std::uint64_t d = 1; d <= 8; ++d) open_at(end - (9 - d) * 3600 * 2);
    // The loop made copies 16, 14 and so on down to 2 hours before the end. With the old copy that
    // is nine, so one opening at the end leaves the old copy tenth, and a second makes it
    // eleventh, where the age rule begins to apply.
    ASSERT_EQ(names().size(), 9u);
    open_at(end);  // the tenth and, when asked, the eleventh copy at the end time
    if (c.eleventh) open_at(end);
    EXPECT_EQ(fs::exists(old), c.kept) << "age " << c.age << " eleventh " << c.eleventh;
  }
}

TEST_F(BackupsFixture, RotationLeavesOtherFilesAlone) {
  ASSERT_TRUE(keep_before_format(dir, "b1", 1, book).ok());
  // This time appears in the name expected below: 1700000000 less 5 is 1699999995.
  now = T - 5;
  ASSERT_TRUE(keep_before_carry_failure(dir, "b1", book, clock).ok());
  test::write_bytes(folder() / "notes.txt", "mine");
  // Starts with digits and has the right extension, but is no copy's name; a parser that stopped
  // at the first letter would read it as second 12 and prune it.
  test::write_bytes(folder() / "12abc.velnor", "foreign");
  // Fourteen openings are enough to make the rotation work: ten copies remain beside the four
  // other files.
  for (int i = 0; i < 14; ++i) open_at(T);
  auto all = names();
  for (const char* kept : {"before-format-1.velnor", "before-carry-failure-1699999995.velnor",
                           "notes.txt", "12abc.velnor"}) {
    EXPECT_EQ(all.count(kept), 1u) << kept;
  }
  EXPECT_EQ(all.size(), 4u + kAlwaysKept);
}

TEST_F(BackupsFixture, OpeningsAtOnceNeverShareAFile) {
  constexpr int kThreads = 8;
  std::vector<std::string> made(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // A fixed clock without shared state, so the threads compete for the same second and the
      // same names.
      auto r = backup(dir, "b1", book, [] { return T; });
      // Each thread writes to its own slot, so no lock is needed. A failed copy leaves its slot
      // empty, which the check for an empty name finds.
      if (r.ok()) made[static_cast<std::size_t>(i)] = r->filename().string();
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> distinct(made.begin(), made.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(distinct.count(""), 0u);
  // Eight copies are fewer than the ten that are always kept, so nothing is pruned and the
  // counters must run from 1 to 8 without a gap.
  EXPECT_EQ(names(), seconds_names(T, 1, kThreads));
  for (const auto& n : names()) EXPECT_EQ(test::read_bytes(folder() / n), "PK book bytes") << n;
}

TEST_F(BackupsFixture, FailedCopiesLeaveNothingBehind) {
  // This id would lead out of the backups folder. It is refused before anything is created, so
  // even the backups folder does not exist afterwards.
  auto bad_id = backup(dir, "../x", book, clock);
  ASSERT_FALSE(bad_id.ok());
  EXPECT_EQ(bad_id.error().kind(), Error::Kind::BadRequest);
  EXPECT_FALSE(fs::exists(dir));

  auto gone = backup(dir, "b1", root / "gone.velnor", clock);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), Error::Kind::Io);
  // The book's folder itself remains, since names would throw without it, but no partial copy is
  // left in it.
  EXPECT_TRUE(names().empty());
}

TEST_F(BackupsFixture, BeforeFormatKeepsTheFirstCopyPerSchema) {
  ASSERT_TRUE(keep_before_format(dir, "b1", 1, book).ok());
  test::write_bytes(book, "migrated once");
  // The second call succeeds but keeps the first copy. Overwriting it would lose the book as it
  // was before the first migration.
  ASSERT_TRUE(keep_before_format(dir, "b1", 1, book).ok());
  EXPECT_EQ(test::read_bytes(folder() / "before-format-1.velnor"), "PK book bytes");
  ASSERT_TRUE(keep_before_format(dir, "b1", 2, book).ok());
  EXPECT_EQ(test::read_bytes(folder() / "before-format-2.velnor"), "migrated once");
  EXPECT_EQ(names().size(), 2u);
}

// Copies are never written through a link, and a link is never taken for a copy: the
// file it names elsewhere keeps its bytes.
TEST_F(BackupsFixture, LinksAreNeitherWrittenThroughNorTakenForCopies) {
  const fs::path outside = root / "elsewhere.txt";
  test::write_bytes(outside, "not ours");
  fs::create_directories(folder());
  // The three links occupy the very names the next copies would take; the clock still stands at T.
  fs::create_symlink(outside, folder() / "before-format-1.velnor");
  fs::create_symlink(outside, folder() / (copy_file_name({T, 1})));
  fs::create_symlink(outside, folder() / "before-carry-failure-1700000000.velnor");

  // This copy has one fixed name for each schema and no counter to move on to, so a link there
  // must be an error. The other two kinds step over the link to counter 2.
  Status format = keep_before_format(dir, "b1", 1, book);
  ASSERT_FALSE(format.ok()) << "no copy stands before the migration";
  EXPECT_NE(format.error().message().find("is not a regular file"), std::string::npos);
  const fs::path opening = open_at(T);
  EXPECT_EQ(opening.filename(), copy_file_name({T, 2}));
  auto carried = keep_before_carry_failure(dir, "b1", book, clock);
  ASSERT_TRUE(carried.ok());
  EXPECT_EQ(carried->filename(), "before-carry-failure-1700000000-2.velnor");
  EXPECT_EQ(test::read_bytes(outside), "not ours");

  fs::remove_all(folder());
  fs::create_directories(root / "other");
  // Now the whole folder is a link, so a copy made inside it would land in the other folder.
  fs::create_symlink(root / "other", folder());
  EXPECT_FALSE(backup(dir, "b1", book, clock).ok()) << "a link in the place of the book's folder";
  EXPECT_TRUE(fs::is_empty(root / "other"));
}

// A pipe in the place of the book: each kind of copy answers at once with the refusal
// and leaves no copy behind that would pass for the book.
TEST_F(BackupsFixture, APipeInThePlaceOfTheBookIsRefusedAtOnce) {
  fs::remove(book);
  // Opening a pipe for reading normally blocks until someone opens it for writing, so a plain open
  // of the book would hang.
  ASSERT_EQ(::mkfifo(book.c_str(), 0600), 0);
  const std::pair<const char*, std::function<Status()>> copies[] = {
      {"opening copy", [&]() -> Status {
         auto made = backup(dir, "b1", book, clock);
         return made ? Status() : Status(made.error());
       }},
      {"before a migration", [&] { return keep_before_format(dir, "b1", 1, book); }},
      {"before a carry failure", [&]() -> Status {
         auto kept = keep_before_carry_failure(dir, "b1", book, clock);
         return kept ? Status() : Status(kept.error());
       }},
  };
  for (const auto& [what, copy] : copies) {
    SCOPED_TRACE(what);
    // Runs on a thread of its own, so that a copy stuck on the pipe becomes a reported failure and
    // not a test that never ends.
    auto copying = std::async(std::launch::async, copy);
    if (!test::answers_without_waiting_on(copying, book)) {
      ADD_FAILURE() << "the copy waited on the pipe";
      continue;
    }
    const Status copied = copying.get();
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(copied.error(), files::not_regular(book));
    std::error_code ec;
    // The folder may or may not have been made by then, and its existence is checked first because
    // names throws without it.
    EXPECT_TRUE(!fs::exists(folder(), ec) || names().empty());
  }
}

TEST_F(BackupsFixture, CarryFailureCopiesTakeTheNextCounter) {
  auto a = keep_before_carry_failure(dir, "b1", book, clock);
  auto b = keep_before_carry_failure(dir, "b1", book, clock);
  auto c = keep_before_carry_failure(dir, "b1", book, clock);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(a->filename(), "before-carry-failure-1700000000.velnor");
  EXPECT_EQ(b->filename(), "before-carry-failure-1700000000-2.velnor");
  EXPECT_EQ(c->filename(), "before-carry-failure-1700000000-3.velnor");
  EXPECT_EQ(test::read_bytes(*c), "PK book bytes");
  // Twelve openings exceed the ten that are kept, so the rotation does drop copies here, yet none
  // of this kind.
  for (int i = 0; i < 12; ++i) open_at(T);  // never pruned
  EXPECT_TRUE(fs::exists(*a));
}

TEST_F(BackupsFixture, RemoveAndReveal) {
  open_at(T);
  ASSERT_TRUE(remove(dir, "b1").ok());
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_TRUE(remove(dir, "b1").ok());  // already gone
  EXPECT_EQ(remove(dir, "a/b").error().kind(), Error::Kind::BadRequest);

  std::vector<fs::path> shown;
  // The book has no copies yet: the folder is created first and then handed to the callback, so
  // there is something to show.
  auto folder_shown = reveal_folder(dir, "never-had-one", [&](const fs::path& p) { shown.push_back(p); });
  ASSERT_TRUE(folder_shown.ok());
  EXPECT_TRUE(fs::is_directory(*folder_shown));
  EXPECT_TRUE(fs::is_empty(*folder_shown));
  EXPECT_EQ(shown, std::vector<fs::path>{*folder_shown});
  EXPECT_FALSE(reveal_folder(dir, "", [&](const fs::path& p) { shown.push_back(p); }).ok());
  // The refused call never reached the callback.
  EXPECT_EQ(shown.size(), 1u);
}

}  // namespace
}  // namespace velnor::backups
