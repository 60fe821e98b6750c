/*
 * Tests the lock files by which computers sharing a data folder notice one another. Each lock
 * holds a device id, a name and a heartbeat time; another device's lock counts while its heartbeat
 * is fresh. beat inspects the folder, writes our own lock and returns warnings only when they
 * changed, so the state it carries from call to call matters. Times are passed in, so no test
 * waits.
 */
#include "data_location/lock/lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "test_support/temp_dir.h"

using namespace quorvane_lib;
using namespace quorvane_lib::data_location::lock;
namespace fs = std::filesystem;

namespace {

// A fixed present; every age below is counted from it.
constexpr std::int64_t kNow = 1'800'000'000'000;

// The name is made from the id, so "other" appears as "other-host" in the warnings.
void write_lock(const fs::path& file, const std::string& id, std::int64_t heartbeat) {
  ASSERT_TRUE(write_file_atomically(file, encode_lock_file({id, id + "-host", heartbeat})));
}

// app stands for the folder with this device's own files and data for the shared folder. Each test
// gets fresh ones, and the state already knows who we are.
struct LockFixture : ::testing::Test {
  qvtest::TempDir app;
  qvtest::TempDir data;
  DataFolderLockState state;
  void SetUp() override {
    state.data_folder = data.path();
    state.identity = {"own-id", "this-host"};
  }
};

TEST_F(LockFixture, FreshnessEdge) {
  // Fresh means younger than 300,000 ms, so exactly that age is stale. A heartbeat from the
  // future, as from a clock that runs ahead, is fresh.
  const std::pair<std::int64_t, bool> ages[] = {{299'999, true}, {300'000, false}, {-5'000, true}, {0, true}};
  for (const auto& [age, fresh] : ages) {
    EXPECT_EQ(is_fresh({"other", "x", kNow - age}, "own-id", kNow), fresh) << age;
    // Our own id never counts as another device, whatever its age.
    EXPECT_FALSE(is_fresh({"own-id", "x", kNow - age}, "own-id", kNow)) << age;
  }
  // The start check with the same edge.
  ASSERT_TRUE(write_file_atomically(app.path() / "device-id", "own-id"));
  write_lock(data.path() / "quorvane.lock", "other", kNow - 299'999);
  EXPECT_TRUE(check_data_folder_lock_at(app.path(), data.path(), kNow).value());
  EXPECT_FALSE(check_data_folder_lock_at(app.path(), data.path(), kNow + 1).value());
}

TEST_F(LockFixture, StrayLocksAreDeletedAndTheFreshestWins) {
  // Three readable locks aged 10, 1 and 400 seconds and one unreadable: "b" at 1 second is the
  // candidate. Its file is a stray and is deleted after reading, as are the stale and unreadable
  // ones; the names match in either case of letters. Only quorvane.lock stays.
  write_lock(data.path() / "quorvane.lock", "a", kNow - 10'000);
  write_lock(data.path() / "quorvane (1).lock", "b", kNow - 1'000);
  write_lock(data.path() / "Quorvane 2.LOCK", "c", kNow - 400'000);
  std::ofstream(data.path() / "quorvane (3).lock") << "not json";
  Inspection seen = inspect_data_folder(data.path(), "own-id", kNow);
  ASSERT_TRUE(seen.candidate);
  EXPECT_EQ(seen.candidate->device_id, "b");
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(data.path())) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"quorvane.lock"});
}

TEST_F(LockFixture, TheRememberedDeviceOutlivesItsLockAndEachChangeIsSentOnce) {
  write_lock(data.path() / "quorvane (1).lock", "other", kNow);
  auto first = beat(state, kNow);
  ASSERT_TRUE(first);
  EXPECT_EQ(encode_warnings(*first), R"({"otherDevice":{"name":"other-host","lastActive":1800000000000},"conflictCopies":[]})");
  // The stray lock is gone and our heartbeat replaced quorvane.lock, yet the
  // warning stays until the other heartbeat is 300,000 ms old; unchanged, it is not sent again.
  EXPECT_FALSE(beat(state, kNow + 60'000));
  EXPECT_FALSE(beat(state, kNow + 299'999));
  // The other heartbeat is now exactly 300,000 ms old. That it has gone is a change too, so a
  // warning with null is sent once.
  auto gone = beat(state, kNow + 300'000);
  ASSERT_TRUE(gone);
  EXPECT_EQ(encode_warnings(*gone), R"({"otherDevice":null,"conflictCopies":[]})");
  EXPECT_EQ(read_lock_file(data.path() / "quorvane.lock"), (LockFile{"own-id", "this-host", kNow + 300'000}));

  // A new heartbeat of the other computer is a change.
  write_lock(data.path() / "quorvane.x.lock", "other", kNow + 310'000);
  // The other device was forgotten above, so it counts as new again.
  EXPECT_TRUE(beat(state, kNow + 310'000));
  write_lock(data.path() / "quorvane.y.lock", "other", kNow + 320'000);
  auto newer = beat(state, kNow + 320'000);
  ASSERT_TRUE(newer);
  EXPECT_EQ(newer->other_device->last_active, kNow + 320'000);

  // A conflict copy appearing is a change; released, a beat writes nothing.
  std::ofstream(data.path() / "quorvane-old.db").put('x');
  // The other device's heartbeat has not moved since the last beat, so the new copy alone causes
  // this result.
  EXPECT_TRUE(beat(state, kNow + 330'000));
  // After release a beat must not write quorvane.lock again, or it would look as if this computer
  // still used the folder.
  state.released = true;
  fs::remove(data.path() / "quorvane.lock");
  EXPECT_FALSE(beat(state, kNow + 340'000));
  EXPECT_FALSE(fs::exists(data.path() / "quorvane.lock"));
}

TEST_F(LockFixture, DeviceIdentityFiles) {
  // Files of white space count as empty: a new id of 36 characters is made and stored, and the
  // name falls back to a general one.
  std::ofstream(app.path() / "device-id") << "  \n";
  std::ofstream(app.path() / "hostname") << "  \n";
  auto made = establish_device_identity(app.path(), app.path() / "hostname");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id.size(), 36u);
  EXPECT_EQ(made->name, "another computer");
  auto again = establish_device_identity(app.path(), app.path() / "no-such-file");
  // The id comes from the device-id file written by the first call, so it survives a missing host
  // name file.
  EXPECT_EQ(again->id, made->id);
  std::ofstream(app.path() / "hostname") << " desk \n";
  EXPECT_EQ(establish_device_identity(app.path(), app.path() / "hostname")->name, "desk");
}

TEST(LockAge, Texts) {
  EXPECT_EQ(describe_age(kNow, kNow - 59'999), "less than a minute ago");
  // A heartbeat ahead of the clock has a negative age and reads as just now.
  EXPECT_EQ(describe_age(kNow, kNow + 5'000), "less than a minute ago");
  EXPECT_EQ(describe_age(kNow, kNow - 60'000), "1 minute ago");
  // Minutes are rounded down: 240,001 ms is still 4.
  EXPECT_EQ(describe_age(kNow, kNow - 4 * 60'000 - 1), "4 minutes ago");
}

}  // namespace
