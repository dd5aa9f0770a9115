// The achievement image as a stream: one fetch from the host at the first
// Read, and Read/Seek/Tell/Eof over the bytes it returned.
#include "browser/achievement_image_read_handler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "browser/image_host_test_double.h"
#include "ipc/ipc/ipc_message.h"

namespace vemo {
namespace {

std::vector<char> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

class AchievementImageReadHandlerTest : public ::testing::Test {
 protected:
  // Sets the image the fake host will answer with, then makes a handler that has not fetched yet.
  CefRefPtr<AchievementImageReadHandler> Handler(const std::string& image, uint32_t id = 7) {
    host_.SetImage(Bytes(image));
    return new AchievementImageReadHandler(&host_, id);
  }
  test::ImageHost host_;
};

// Before any Read, fetched_ is false and length_ is 0, so Eof is true, Tell is 0 and every Seek
// fails.
TEST_F(AchievementImageReadHandlerTest, BeforeTheFirstReadItIsEmptyCannotSeekAndAsksNothing) {
  auto handler = Handler("0123456789");
  EXPECT_TRUE(handler->Eof());
  EXPECT_EQ(handler->Tell(), 0);
  EXPECT_EQ(handler->Seek(0, SEEK_SET), -1);
  EXPECT_EQ(handler->Seek(0, SEEK_END), -1);
  EXPECT_TRUE(handler->MayBlock());
  char buffer[4];
  // Size 0 returns before FetchLocked; that is why requested_ids stays empty below.
  EXPECT_EQ(handler->Read(buffer, 0, 4), 0u) << "an item size of 0 reads nothing";
  EXPECT_TRUE(host_.requested_ids().empty());
}

TEST_F(AchievementImageReadHandlerTest, TheFirstReadAsksTheHostOnceForItsNumber) {
  auto handler = Handler("0123456789", 42);
  char buffer[16] = {};
  ASSERT_EQ(handler->Read(buffer, 1, sizeof buffer), 10u);
  EXPECT_EQ(std::string(buffer, 10), "0123456789");
  EXPECT_TRUE(handler->Eof());
  EXPECT_EQ(handler->Tell(), 10);
  EXPECT_EQ(handler->Read(buffer, 1, sizeof buffer), 0u);
  EXPECT_EQ(host_.requested_ids(), std::vector<uint32_t>{42});
  // The request goes out on the control routing id, not on a window's.
  EXPECT_EQ(host_.routing_ids(), std::vector<int32_t>{IPC::kRoutingIdControl});
}

TEST_F(AchievementImageReadHandlerTest, ManySmallReadsAskTheHostOnce) {
  std::string image;
  for (int i = 0; i < 1000; ++i) image += static_cast<char>('a' + i % 26);
  auto handler = Handler(image);
  std::string read;
  // Reading one byte at a time takes 1000 Reads; only the first may fetch.
  char byte;
  while (handler->Read(&byte, 1, 1) == 1) read += byte;
  EXPECT_EQ(read, image);
  EXPECT_EQ(host_.requested_ids().size(), 1u);
}

TEST_F(AchievementImageReadHandlerTest, ReadsWholeItemsOnly) {
  auto handler = Handler("0123456789");
  char buffer[16] = {};
  EXPECT_EQ(handler->Read(buffer, 4, 3), 2u);  // 8 of the 10 bytes
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(handler->Tell(), 8);
  EXPECT_EQ(handler->Read(buffer, 4, 3), 0u);  // 2 bytes: no whole item
  EXPECT_EQ(handler->Tell(), 8);
  // Two bytes remain, so Eof stays false although the 4-byte Read returned nothing.
  EXPECT_FALSE(handler->Eof());
  EXPECT_EQ(handler->Read(buffer, 2, 3), 1u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_TRUE(handler->Eof());
}

TEST_F(AchievementImageReadHandlerTest, SeekOnATenByteImage) {
  struct Case {
    int64_t start;
    int64_t offset;
    int whence;
    int result;
    int64_t position;  // afterwards
  };
  // Each case reads start bytes, then seeks; a refused Seek must leave the position at start.
  // SEEK_END takes the distance from the end whatever its sign, so -3 and 3 both land at 7.
  // INT64_MIN and INT64_MAX fail the range check before any addition or negation.
  const Case cases[] = {
      {5, 0, SEEK_SET, 0, 0},      {5, 10, SEEK_SET, 0, 10},  {5, 11, SEEK_SET, -1, 5},
      {5, -1, SEEK_SET, -1, 5},    {5, 3, SEEK_CUR, 0, 8},    {5, -5, SEEK_CUR, 0, 0},
      {5, -6, SEEK_CUR, -1, 5},    {5, 6, SEEK_CUR, -1, 5},   {5, 5, SEEK_CUR, 0, 10},
      {0, -3, SEEK_END, 0, 7},     {0, 3, SEEK_END, 0, 7},    {5, 0, SEEK_END, 0, 10},
      {5, 10, SEEK_END, 0, 0},     {5, -10, SEEK_END, 0, 0},  {5, 11, SEEK_END, -1, 5},
      {5, -11, SEEK_END, -1, 5},   {5, INT64_MIN, SEEK_END, -1, 5},
      {5, INT64_MAX, SEEK_CUR, -1, 5},  {5, INT64_MIN, SEEK_CUR, -1, 5},
      {5, 0, 3, -1, 5},            {5, 0, -1, -1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " offset " << c.offset
                                    << " whence " << c.whence);
    auto handler = Handler("0123456789");
    char buffer[10];
    // Reading start bytes also performs the fetch, without which every Seek returns -1.
    ASSERT_EQ(handler->Read(buffer, 1, static_cast<size_t>(c.start)),
              static_cast<size_t>(c.start));
    EXPECT_EQ(handler->Seek(c.offset, c.whence), c.result);
    EXPECT_EQ(handler->Tell(), c.position);
    // Eof must agree with the position: true exactly when it is 10.
    EXPECT_EQ(handler->Eof() != 0, c.position == 10);
  }
}

TEST_F(AchievementImageReadHandlerTest, ReadingGoesOnFromWhereASeekLeftIt) {
  auto handler = Handler("0123456789");
  char buffer[10];
  // Zero items of size 1 still fetch, since only an item size of 0 returns early.
  ASSERT_EQ(handler->Read(buffer, 1, 0), 0u);  // fetches, reads nothing
  EXPECT_FALSE(handler->Eof());
  ASSERT_EQ(handler->Seek(-3, SEEK_END), 0);
  ASSERT_EQ(handler->Read(buffer, 1, 10), 3u);
  EXPECT_EQ(std::string(buffer, 3), "789");
  ASSERT_EQ(handler->Seek(2, SEEK_SET), 0);
  ASSERT_EQ(handler->Read(buffer, 1, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "23");
  EXPECT_EQ(host_.requested_ids().size(), 1u);
}

TEST_F(AchievementImageReadHandlerTest, AnEmptyOrFailedAnswerServesNoBytesAndIsNotAskedAgain) {
  struct Case {
    const char* name;
    bool answer_ok;
  };
  for (const Case& c : {Case{"empty reply", true}, Case{"failed send", false}}) {
    SCOPED_TRACE(c.name);
    test::ImageHost host;
    // In the failed case the fake returns false before writing any reply, so its stored bytes must
    // never reach the reader.
    host.SetImage(c.answer_ok ? std::vector<char>{} : Bytes("never delivered"), c.answer_ok);
    CefRefPtr<AchievementImageReadHandler> handler = new AchievementImageReadHandler(&host, 3);
    char buffer[8];
    EXPECT_EQ(handler->Read(buffer, 1, sizeof buffer), 0u);
    EXPECT_TRUE(handler->Eof());
    EXPECT_EQ(handler->Tell(), 0);
    // After a fetch of an empty image, position 0 lies inside 0..0 and position 1 does not.
    EXPECT_EQ(handler->Seek(0, SEEK_SET), 0) << "fetched, if empty";
    EXPECT_EQ(handler->Seek(1, SEEK_SET), -1);
    EXPECT_EQ(handler->Read(buffer, 1, sizeof buffer), 0u);
    // The second Read does not ask again, not even after a failed send.
    EXPECT_EQ(host.requested_ids().size(), 1u);
  }
}

// Readers on several threads share one fetch and one position: every item
// is read exactly once, and the host is asked once, although all of them
// start while the fetch is still waiting for the host. Item k of the image
// is the 16-bit number k, so each item says where it came from.
TEST_F(AchievementImageReadHandlerTest, ConcurrentReadersShareOneFetchAndReadEveryItemOnce) {
  constexpr uint16_t kItems = 2048;
  std::vector<char> image(kItems * sizeof(uint16_t));
  // Each k is written in the machine's own byte order, and the readers read it back the same way.
  for (uint16_t k = 0; k < kItems; ++k) std::memcpy(&image[k * sizeof k], &k, sizeof k);
  host_.SetImage(image);
  // While the answer is held, the reader that fetches stays inside FetchLocked with lock_ held, so
  // any other reader's Read waits on the lock.
  host_.HoldAnswers();
  CefRefPtr<AchievementImageReadHandler> handler = new AchievementImageReadHandler(&host_, 9);
  constexpr int kReaders = 4;
  std::vector<std::vector<uint16_t>> seen(kReaders);
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      uint16_t item;
      while (handler->Read(&item, sizeof item, 1) == 1) seen[r].push_back(item);
    });
  }
  // The answer is released only after the request has arrived, so the fetch is really waiting when
  // the other readers call Read.
  ASSERT_TRUE(host_.WaitForRequests(1));
  host_.ReleaseAnswers();
  for (std::thread& reader : readers) reader.join();
  std::vector<int> times_read(kItems, 0);
  for (const std::vector<uint16_t>& items : seen) {
    // Each thread's items must rise, since offset_ only moves forward under the lock.
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << "the position went back";
    for (uint16_t item : items) ++times_read[item];
  }
  // Across all threads every item is read once: none lost, none read twice.
  EXPECT_EQ(times_read, std::vector<int>(kItems, 1));
  EXPECT_EQ(host_.requested_ids().size(), 1u);
  EXPECT_TRUE(handler->Eof());
}

}  // namespace
}  // namespace vemo
