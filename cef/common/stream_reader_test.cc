// Stream readers over data, files and handlers.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cef/include/cef_stream.h"

namespace {

// Reads until a Read returns zero items, asking each time for at most `piece` bytes, capped at the
// 64-byte buffer. The item size is 1, so counts are byte counts. For example, piece 3 over ten
// bytes gives reads of 3, 3, 3 and 1, then 0.
std::string ReadAll(CefRefPtr<CefStreamReader> reader, size_t piece) {
  std::string out;
  char buffer[64];
  for (;;) {
    size_t n = reader->Read(buffer, 1, std::min(piece, sizeof(buffer)));
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

TEST(StreamReaderTest, DataIsCopiedAndReadInPieces) {
  std::string text = "0123456789";
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForData(text.data(), text.size());
  ASSERT_TRUE(reader);
  text[0] = 'X';  // the reader has its own copy
  EXPECT_FALSE(reader->MayBlock());
  EXPECT_EQ(reader->Eof(), 0);
  // A piece size of 3 makes the last read short, so the loop ends only on the zero-byte read that
  // follows. The 'X' must not appear.
  EXPECT_EQ(ReadAll(reader, 3), "0123456789");
  EXPECT_NE(reader->Eof(), 0);
  // After reading all ten bytes the position is the full length, and any further read gives zero
  // items.
  EXPECT_EQ(reader->Tell(), 10);
  char c;
  EXPECT_EQ(reader->Read(&c, 1, 1), 0u);
}

// Read counts only whole items. Five items of 4 bytes from 10 bytes gives 2 items. The 2-byte
// remainder stays unread, so Tell does not move past 8.
TEST(StreamReaderTest, DataReadCountsWholeItemsOnly) {
  char data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForData(data, sizeof(data));
  char out[10] = {};
  EXPECT_EQ(reader->Read(out, 4, 5), 2u);  // 8 of 10 bytes
  EXPECT_EQ(reader->Tell(), 8);
  EXPECT_EQ(reader->Read(out, 4, 1), 0u);  // 2 bytes left: no whole item
  EXPECT_EQ(reader->Tell(), 8);
  EXPECT_EQ(reader->Read(out, 0, 5), 0u);  // element size 0
  // The two bytes that no 4-byte item could take are still there for a byte-sized read.
  EXPECT_EQ(reader->Read(out, 1, 5), 2u);
}

TEST(StreamReaderTest, EmptyDataStreams) {
  // A null pointer with a nonzero size and a real pointer with size zero must both give a reader,
  // and both readers are already at their end.
  for (auto reader : {CefStreamReader::CreateForData(nullptr, 5),
                      CefStreamReader::CreateForData(const_cast<char*>("x"), 0)}) {
    ASSERT_TRUE(reader);
    EXPECT_NE(reader->Eof(), 0);
    char c;
    EXPECT_EQ(reader->Read(&c, 1, 1), 0u);
    // In an empty stream the end is position 0, so SEEK_END 0 succeeds while any positive SEEK_SET
    // offset lies past it and fails with -1.
    EXPECT_EQ(reader->Seek(0, SEEK_END), 0);
    EXPECT_EQ(reader->Seek(1, SEEK_SET), -1);
  }
}

// Seeks on a 10-byte data stream, from position 4.
TEST(StreamReaderTest, DataSeekTable) {
  // Each case gives the seek arguments, the expected return (0 or -1) and the position Tell must
  // report afterwards. Every failing case expects position 4 still.
  struct Case {
    int64_t offset;
    int whence;
    int result;
    int64_t position;  // after the call
  } cases[] = {
      {0, SEEK_SET, 0, 0},   {10, SEEK_SET, 0, 10}, {11, SEEK_SET, -1, 4}, {-1, SEEK_SET, -1, 4},
      {3, SEEK_CUR, 0, 7},   {-4, SEEK_CUR, 0, 0},  {-5, SEEK_CUR, -1, 4}, {7, SEEK_CUR, -1, 4},
      {-3, SEEK_END, 0, 7},  {0, SEEK_END, 0, 10},  {1, SEEK_END, -1, 4},  {-11, SEEK_END, -1, 4},
      {0, 42, -1, 4},
      {INT64_MAX, SEEK_CUR, -1, 4}, {INT64_MIN, SEEK_CUR, -1, 4},
  };
  char data[10] = {};
  // Worked cases: from 4, SEEK_CUR -4 reaches 0, while -5 would reach -1 and fails. SEEK_END -3
  // lands on 7. The extreme offsets and the unknown whence 42 must fail rather than wrap into the
  // range 0..10.
  for (const Case& c : cases) {
    // A fresh reader for each case keeps one case's position out of the next.
    CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForData(data, sizeof(data));
    ASSERT_EQ(reader->Seek(4, SEEK_SET), 0);
    EXPECT_EQ(reader->Seek(c.offset, c.whence), c.result) << c.offset << " " << c.whence;
    EXPECT_EQ(reader->Tell(), c.position) << c.offset << " " << c.whence;
    // Eof must be true exactly when the position equals the length, 10.
    EXPECT_EQ(reader->Eof() != 0, c.position == 10);
  }
}

TEST(StreamReaderTest, SeekThenReadGivesTheBytesThere) {
  std::string text = "abcdefghij";
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForData(text.data(), text.size());
  // Ten bytes minus 3 is position 7, so what remains is "hij". Next, SEEK_SET 2 then SEEK_CUR 2
  // lands on 4, which is 'e'.
  ASSERT_EQ(reader->Seek(-3, SEEK_END), 0);
  EXPECT_EQ(ReadAll(reader, 64), "hij");
  ASSERT_EQ(reader->Seek(2, SEEK_SET), 0);
  ASSERT_EQ(reader->Seek(2, SEEK_CUR), 0);
  EXPECT_EQ(ReadAll(reader, 1), "efghij");
}

// Writes the content to a file in the temp directory and removes it on destruction. The object's
// address in the file name keeps the files of live TempFile objects apart.
class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    path_ = std::filesystem::temp_directory_path() /
            ("cef-stream-test-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin");
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempFile() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove(path_, ec);
  }
  std::string name() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

TEST(StreamReaderTest, FileReadsAndSeeks) {
  TempFile file("hello, file");
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForFile(file.name());
  ASSERT_TRUE(reader);
  // Unlike data readers, a file reader must report that it may block.
  EXPECT_TRUE(reader->MayBlock());
  EXPECT_EQ(reader->Eof(), 0);
  EXPECT_EQ(ReadAll(reader, 4), "hello, file");
  EXPECT_NE(reader->Eof(), 0);
  // The file has 11 bytes, so -4 from the end is position 7, where "file" starts.
  EXPECT_EQ(reader->Seek(-4, SEEK_END), 0);
  EXPECT_EQ(reader->Tell(), 7);
  EXPECT_EQ(ReadAll(reader, 64), "file");
  EXPECT_EQ(reader->Seek(-1, SEEK_SET), -1);
  EXPECT_EQ(reader->Seek(0, 42), -1);
  // Both failed seeks left the position at 11, where the previous read ended.
  EXPECT_EQ(reader->Tell(), 11);
  // Past the end is allowed for files; nothing is read there.
  EXPECT_EQ(reader->Seek(5, SEEK_END), 0);
  char c;
  EXPECT_EQ(reader->Read(&c, 1, 1), 0u);
  // Seeking back to the start after going past the end must read the whole file again.
  EXPECT_EQ(reader->Seek(0, SEEK_SET), 0);
  EXPECT_EQ(ReadAll(reader, 64), "hello, file");
}

TEST(StreamReaderTest, MissingFileGivesNoReader) {
  // A path inside a directory that does not exist and an empty path must both give a null reader.
  EXPECT_FALSE(CefStreamReader::CreateForFile(
      (std::filesystem::temp_directory_path() / "cef-stream-test-missing/none").string()));
  EXPECT_FALSE(CefStreamReader::CreateForFile(""));
}

// Records what reaches it and answers as told.
class RecordingHandler : public CefReadHandler {
 public:
  // Logs each call's item size and count. When both are nonzero it writes one 'z' and claims one
  // item, so a test can see whether the reader forwarded its arguments unchanged.
  size_t Read(void* ptr, size_t size, size_t n) override {
    log += "read " + std::to_string(size) + "x" + std::to_string(n) + ";";
    if (size == 0 || n == 0) return 0;
    static_cast<char*>(ptr)[0] = 'z';
    return 1;
  }
  int Seek(int64_t offset, int whence) override {
    log += "seek " + std::to_string(offset) + "," + std::to_string(whence) + ";";
    // The answers 7, 99 and 3 are values the reader would not produce itself, so seeing them
    // proves the call reached the handler.
    return 7;
  }
  int64_t Tell() override { return 99; }
  int Eof() override { return 3; }
  bool MayBlock() override { return true; }
  std::string log;
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

TEST(StreamReaderTest, HandlerStreamPassesEveryCallThrough) {
  EXPECT_FALSE(CefStreamReader::CreateForHandler(nullptr));
  CefRefPtr<RecordingHandler> handler = new RecordingHandler();
  CefRefPtr<CefStreamReader> reader = CefStreamReader::CreateForHandler(handler.get());
  ASSERT_TRUE(reader);
  char c = 0;
  // The handler's count of 1 comes back as is, although 5 items of 2 bytes were asked for.
  EXPECT_EQ(reader->Read(&c, 2, 5), 1u);
  EXPECT_EQ(c, 'z');
  EXPECT_EQ(reader->Seek(-3, SEEK_END), 7);
  EXPECT_EQ(reader->Tell(), 99);
  EXPECT_EQ(reader->Eof(), 3);
  EXPECT_TRUE(reader->MayBlock());
  // Only Read and Seek write to the log, so the log shows just those two calls, with their
  // arguments as given.
  EXPECT_EQ(handler->log, "read 2x5;seek -3," + std::to_string(SEEK_END) + ";");
}

}  // namespace
