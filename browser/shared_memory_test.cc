/*
 * Runs SharedMemory against real regions that each test creates as the host would, so a write
 * through one side can be checked through the other. Names carry the process id and a counter, so
 * concurrent runs and tests in one process never open each other's mappings. A log observer
 * captures the exact text of the failed-check line.
 */
#include "browser/shared_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>

#include "ipc/base/logging.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/utf_string_conversions.h"

namespace vemo {
namespace {

using ipcbase::platform::SharedMemoryRegion;

std::string UniqueName(const char* what) {
  // Atomic, so concurrent calls still get distinct numbers from fetch_add.
  static std::atomic<int> counter{0};
  return "vemo_browser_test_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
         std::to_string(counter.fetch_add(1)) + "_" + what;
}

// Collects the log lines written while it lives.
class ScopedLogCapture {
 public:
  // Clearing first keeps lines from an earlier capture out of this one; the observer is a plain
  // function, so the captured text lives in a function-local static.
  ScopedLogCapture() {
    lines().clear();
    logging::SetLogObserverForTesting(&Observe);
  }
  // Detaches the observer so later tests log normally.
  ~ScopedLogCapture() { logging::SetLogObserverForTesting(nullptr); }
  static std::string& lines() {
    static std::string captured;
    return captured;
  }

 private:
  static void Observe(logging::LogSeverity, const std::string& line) { lines() += line; }
};

TEST(SharedMemoryTest, OpensMapsAndSharesTheHostsMapping) {
  const std::string name = UniqueName("shared");
  auto host = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(name), 4096);
  ASSERT_TRUE(host);

  SharedMemory memory;
  ASSERT_TRUE(memory.Open(name, /*read_only=*/false));
  EXPECT_TRUE(memory.is_open());
  // Open alone maps nothing: memory() stays null until Map.
  EXPECT_EQ(memory.memory(), nullptr);
  EXPECT_EQ(memory.name(), ipcbase::UTF8ToUTF16(name));
  EXPECT_FALSE(memory.read_only());
  ASSERT_TRUE(memory.Map(4096));
  EXPECT_EQ(memory.mapped_size(), 4096u);
  std::memcpy(memory.memory(), "pix", 3);
  // The write through the window's view shows up in the host's own view of the same mapping.
  EXPECT_EQ(std::memcmp(host->memory(), "pix", 3), 0);
}

TEST(SharedMemoryTest, MapFailsWhenNothingIsOpenOrTheMappingIsTooSmall) {
  const std::string name = UniqueName("small");
  auto host = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(name), 4096);
  ASSERT_TRUE(host);

  SharedMemory memory;
  EXPECT_FALSE(memory.Map(4096));  // nothing open
  ASSERT_TRUE(memory.Open(name, false));
  // 4097 is one byte past the 4096 the host created, so the region refuses the view and memory()
  // stays null.
  EXPECT_FALSE(memory.Map(4097));  // one byte more than the host made
  EXPECT_EQ(memory.memory(), nullptr);
  // A zero-byte view is refused too, and none of these failures stops the object from mapping
  // afterwards.
  EXPECT_FALSE(memory.Map(0));
  ASSERT_TRUE(memory.Map(4096));
  EXPECT_FALSE(memory.Map(4096));  // mapped already
  EXPECT_EQ(memory.mapped_size(), 4096u);
}

TEST(SharedMemoryTest, OpeningAMissingMappingFails) {
  SharedMemory memory;
  EXPECT_FALSE(memory.Open(UniqueName("missing"), false));
  EXPECT_FALSE(memory.is_open());
  EXPECT_EQ(memory.memory(), nullptr);
}

TEST(SharedMemoryTest, SecondOpenLogsTheFailedCheckAndKeepsTheFirstMapping) {
  const std::string first = UniqueName("first");
  const std::string second = UniqueName("second");
  auto host1 = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(first), 4096);
  auto host2 = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(second), 4096);
  ASSERT_TRUE(host1 && host2);

  SharedMemory memory;
  ASSERT_TRUE(memory.Open(first, false));
  ASSERT_TRUE(memory.Map(4096));
  {
    ScopedLogCapture log;
    EXPECT_FALSE(memory.Open(second, false));
    // The captured output must hold both the severity tag and the exact failed-check text,
    // trailing newline included.
    EXPECT_NE(ScopedLogCapture::lines().find(":ERROR_REPORT:"), std::string::npos)
        << ScopedLogCapture::lines();
    EXPECT_NE(ScopedLogCapture::lines().find("] Check failed: mapped_file_ == NULL. \n"),
              std::string::npos)
        << ScopedLogCapture::lines();
  }
  // The first mapping is still the one in use: the byte lands in host1 while host2 stays zero.
  static_cast<char*>(memory.memory())[0] = 'a';
  EXPECT_EQ(static_cast<char*>(host1->memory())[0], 'a');
  EXPECT_EQ(static_cast<char*>(host2->memory())[0], 0);
}

TEST(SharedMemoryTest, CloseUnmapsAndTheObjectOpensAgain) {
  const std::string first = UniqueName("first");
  const std::string second = UniqueName("second");
  auto host1 = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(first), 4096);
  auto host2 = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(second), 8192);
  ASSERT_TRUE(host1 && host2);

  SharedMemory memory;
  ASSERT_TRUE(memory.Open(first, false));
  ASSERT_TRUE(memory.Map(4096));
  memory.Close();
  EXPECT_FALSE(memory.is_open());
  EXPECT_EQ(memory.memory(), nullptr);
  EXPECT_EQ(memory.mapped_size(), 0u);
  memory.Close();  // closing twice is harmless

  ASSERT_TRUE(memory.Open(second, false));
  ASSERT_TRUE(memory.Map(8192));
  // Index 8191 is the last byte of the 8192-byte second mapping, which shows that the reopened
  // object mapped all of it.
  static_cast<char*>(memory.memory())[8191] = 'z';
  EXPECT_EQ(static_cast<char*>(host2->memory())[8191], 'z');
}

TEST(SharedMemoryTest, ReadOnlyOpenSeesTheHostsBytes) {
  const std::string name = UniqueName("readonly");
  auto host = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(name), 4096);
  ASSERT_TRUE(host);
  std::memcpy(host->memory(), "host", 4);

  SharedMemory memory;
  ASSERT_TRUE(memory.Open(name, /*read_only=*/true));
  EXPECT_TRUE(memory.read_only());
  ASSERT_TRUE(memory.Map(4096));
  // A read-only view still sees what the host wrote before the window opened it.
  EXPECT_EQ(std::memcmp(memory.memory(), "host", 4), 0);
}

}  // namespace
}  // namespace vemo
