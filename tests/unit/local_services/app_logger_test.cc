/*
 * Follows a log call from the logger to its two outputs: a framed, coloured block on standard
 * output and a cleaned record in a LogBuffer, which can be exported as text or as base64 of gzip.
 * The fixture's tests share the buffer behind test_log::buffer(), and they capture standard output
 * around calls to the logger. Tables without a buffer cover the line cleaning and the escaping of
 * outside text.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <ctime>
#include <string>
#include <vector>

#include "client/services/app_logger.h"
#include "client/services/base64.h"
#include "client/services/outside_text.h"
#include "support/core/test_log.h"

namespace client {
namespace {

const std::string kDebug = "\U0001F41B";
const std::string kWarning = "\u26A0\uFE0F";
const std::string kError = "\u26D4";
const std::string kInfo = "\U0001F4A1";

std::string gunzip(const std::string& bytes) {
  z_stream stream{};
  // Window bits 15 plus 16 make zlib accept a gzip wrapper only, so a bare deflate or zlib stream
  // fails here instead of yielding text.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[4096];
  int result = Z_OK;
  // Each round offers an empty chunk and appends the part that was filled: 5000 bytes come out as
  // 4096, then 904. Cut-off input ends in Z_BUF_ERROR, which stops the loop and fails the check
  // after it.
  while (result == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    result = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  inflateEnd(&stream);
  return out;
}

class AppLoggerTest : public testing::Test {
 protected:
  // The buffer outlives a single test, so records left by one would upset the counts in the next.
  void SetUp() override { test_log::buffer().clear(); }
  void TearDown() override { test_log::buffer().clear(); }
  static std::vector<LogEntry> entries() { return test_log::buffer().entries(); }
};

TEST_F(AppLoggerTest, BuffersTheCleanedLines) {
  testing::internal::CaptureStdout();
  appLogger.d("x\n\ny");
  appLogger.i("[Startup] \x1B[1mready\x1B[0m");
  appLogger.w("\u2500\u2500\u2500");
  appLogger.e("");
  std::string printed = testing::internal::GetCapturedStdout();

  auto all = entries();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].level, LogLevel::debug);
  // The emoji goes in front of each line of the text, the blank one included, yet the three lines
  // stay one record.
  EXPECT_EQ(all[0].message, kDebug + " x\n" + kDebug + " \n" + kDebug + " y");
  EXPECT_EQ(all[1].message, kInfo + " [Startup] ready");
  // A line of border characters survives behind its emoji.
  EXPECT_EQ(all[2].message, kWarning + " \u2500\u2500\u2500");
  EXPECT_EQ(all[3].message, kError + " ");

  // Standard output gets the frame, the colours and the text's own escapes.
  std::string top = "\u250C";
  // The corner and 119 dashes make a frame line of 120 characters.
  for (int i = 0; i < 119; ++i) top += "\u2500";
  // A result of 0 means the output starts with this text: the debug block comes first and has no
  // colour code before its frame.
  EXPECT_EQ(printed.rfind(top + "\n\u2502 " + kDebug + " x\n", 0), 0u);
  // The first reset belongs to the text's bold, the second closes the colour of the line.
  EXPECT_NE(printed.find("\x1B[38;5;12m\u2502 " + kInfo + " [Startup] \x1B[1mready\x1B[0m\x1B[0m\n"),
            std::string::npos);
  EXPECT_NE(printed.find("\x1B[38;5;196m\u2514"), std::string::npos);
}

std::vector<std::string> messagesOf(const LogBuffer& log) {
  std::vector<std::string> messages;
  for (const auto& entry : log.entries()) messages.push_back(entry.message);
  return messages;
}

// Two owners' buffers side by side: each holds what was logged while it was the logger's, and
// what was added to it, never the other's; once a buffer is given back the one before is filled
// again, and every record is printed whichever buffer keeps it.
TEST_F(AppLoggerTest, EachBufferKeepsOnlyTheRecordsLoggedWhileItWasTheLoggers) {
  LogBuffer first, second;
  testing::internal::CaptureStdout();
  {
    AppLogger::KeepIn keptInFirst(first);
    appLogger.i("one");
    {
      AppLogger::KeepIn keptInSecond(second);
      appLogger.i("two");
      // A direct add goes past the logger, so this record gets no emoji and lands in the first
      // buffer although the second is the logger's at this point.
      first.add(LogLevel::info, "added to the first");
    }
    appLogger.i("three");
  }
  appLogger.i("four");
  const std::string printed = testing::internal::GetCapturedStdout();

  using Messages = std::vector<std::string>;
  EXPECT_EQ(messagesOf(first), (Messages{kInfo + " one", "added to the first", kInfo + " three"}));
  EXPECT_EQ(messagesOf(second), (Messages{kInfo + " two"}));
  EXPECT_EQ(messagesOf(test_log::buffer()), (Messages{kInfo + " four"}));
  for (const char* text : {"one", "two", "three", "four"}) {
    EXPECT_NE(printed.find(kInfo + " " + text), std::string::npos) << text;
  }
}

// What the log page keeps of a printed line: colour codes, frame lines and the frame's left edge
// go; everything else stays as it was printed.
TEST(LogCleaning, KeepsTheTextAndDropsTheFrame) {
  struct Case {
    std::string printed, kept;
  };
  // At most one space or tab goes with the left edge, so two spaces leave one. A bar further along
  // the line stays, as do unfinished colour codes, and a line that starts like a frame but ends in
  // text is kept whole.
  const Case cases[] = {
      {"\u2502 x", "x"},
      {"| x", "x"},
      {"\u2502x", "x"},
      {"\u2502  two spaces", " two spaces"},
      {"\u2502\tx", "x"},
      {"x \u2502 y", "x \u2502 y"},
      {"\x1B[38;5;12m\u2502 red \x1B[1mbold\x1B[0m\x1B[0m", "red bold"},
      {"\x1B[3;1mx", "x"},
      {"\x1B[31 not a code", "\x1B[31 not a code"},
      {"\x1B[x", "\x1B[x"},
      {"\x1B[38;5;196m\u2514\u2500\u2500\u2500\x1B[0m", ""},
      {"\u250C\u2500\u2500 \t", ""},
      {"-+|", ""},
      {"\u251C\u2500 x", "\u251C\u2500 x"},
      {"\u2500\u2500\u2500x", "\u2500\u2500\u2500x"},
      {"   ", ""},
      {"\u2502 ", ""},
      {"\u2503 other box", "\u2503 other box"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(_BufferedOutput::clean({c.printed}), c.kept) << c.printed;
  }
  // A line that is all frame goes together with its line break; otherwise a blank line would stand
  // between a and b.
  EXPECT_EQ(_BufferedOutput::clean({"\u2502 a", "\u2514\u2500\u2500", "\u2502 b"}), "a\nb");
}

TEST_F(AppLoggerTest, NeverFailsForMalformedText) {
  testing::internal::CaptureStdout();
  std::string text = "bad \xFF\xFE bytes";
  // Appended on its own because a literal with a null inside would end there when turned into a
  // string. The check for "inside" then shows that the text is not cut at the null.
  text += '\0';
  text += "inside";
  appLogger.i(text);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(entries().size(), 1u);
  EXPECT_EQ(entries()[0].message.find("\xFF"), std::string::npos);
  EXPECT_NE(entries()[0].message.find("inside"), std::string::npos);
}

TEST_F(AppLoggerTest, RingKeepsTheLast500) {
  // Numbers 0 to 500 are 501 records, one more than the buffer holds, so "record 0" is the one
  // pushed out.
  for (int i = 0; i < 501; ++i) test_log::buffer().add(LogLevel::info, "record " + std::to_string(i));
  auto all = entries();
  ASSERT_EQ(all.size(), 500u);
  EXPECT_EQ(all.front().message, "record 1");
  EXPECT_EQ(all.back().message, "record 500");
  // A copy does not follow later additions.
  test_log::buffer().add(LogLevel::info, "later");
  EXPECT_EQ(all.back().message, "record 500");

  test_log::buffer().clear();
  EXPECT_TRUE(entries().empty());
  EXPECT_EQ(test_log::buffer().exportText(), "");
  // An empty buffer gives no value here, not an archive of nothing, while the plain export is an
  // empty string.
  EXPECT_EQ(test_log::buffer().exportCompressed(), std::nullopt);
}

TEST_F(AppLoggerTest, ExportFormat) {
  testing::internal::CaptureStdout();
  appLogger.w("a");
  appLogger.e("b\nsecond line");
  testing::internal::GetCapturedStdout();
  auto all = entries();
  ASSERT_EQ(all.size(), 2u);
  // Time and level letter stand once per record; its further lines carry the emoji alone. The
  // times are taken from the records, as the clock decides them.
  std::string expected = all[0].timeStr() + " [W] " + kWarning + " a\n" + all[1].timeStr() + " [E] " +
                         kError + " b\n" + kError + " second line\n";
  EXPECT_EQ(test_log::buffer().exportText(), expected);

  auto compressed = test_log::buffer().exportCompressed();
  ASSERT_TRUE(compressed);
  EXPECT_EQ(compressed->find('\n'), std::string::npos);
  auto bytes = base64DecodeStrict(*compressed);
  ASSERT_TRUE(bytes);
  ASSERT_GT(bytes->size(), 10u);
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[0]), 0x1f);  // gzip, not a bare deflate stream
  EXPECT_EQ(static_cast<unsigned char>((*bytes)[1]), 0x8b);
  EXPECT_EQ(gunzip(*bytes), expected);
}

TEST(OutsideText, ControlAndBidiCharactersAreEscapedForTheLogAndDroppedForDisplay) {
  struct Case {
    std::string text, logged, shown;
  };
  // For the log a line break becomes visible text, so the forged header cannot start a line of its
  // own. For display the escape character goes but the "[31m" after it stays. U+0085 takes two
  // bytes in UTF-8 and still comes out as one \x85; malformed bytes pass unchanged.
  const Case cases[] = {
      {"plain 香港 01", "plain 香港 01", "plain 香港 01"},
      {"a\r\n12:00:00 [E] forged", "a\\r\\n12:00:00 [E] forged", "a12:00:00 [E] forged"},
      {"\x1b[31mred\x07\t", "\\x1b[31mred\\x07\\t", "[31mred"},
      {"x\x7f\u0085y", "x\\x7f\\x85y", "xy"},
      {"\u202eevil\u202c \u2066i\u2069", "\\u202eevil\\u202c \\u2066i\\u2069", "evil i"},
      // Neighbours of the ranges stay: U+2029 (a separator, not a control here), U+200F, U+00A0.
      {"\u2029\u200f\u00a0", "\u2029\u200f\u00a0", "\u2029\u200f\u00a0"},
      {"bad \xFF\xC2", "bad \xFF\xC2", "bad \xFF\xC2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(forLog(c.text), c.logged) << c.text;
    EXPECT_EQ(forDisplay(c.text), c.shown) << c.text;
  }
}

TEST(LogEntry, TimeIsTwoDigitsEach) {
  // The test main pins TZ=UTC.
  std::tm when{};
  // tm_year counts from 1900 and tm_mon from 0, so this is 1 March 2026.
  when.tm_year = 2026 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 1;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 3;
  // timegm reads the fields as UTC. The 999 milliseconds must be cut off, since rounding would
  // give 09:05:04.
  auto time = std::chrono::system_clock::from_time_t(timegm(&when)) + std::chrono::milliseconds(999);
  EXPECT_EQ(LogEntry(time, LogLevel::info, "m").timeStr(), "09:05:03");
  EXPECT_STREQ(levelLetter(LogLevel::debug), "D");
  EXPECT_STREQ(levelLetter(LogLevel::info), "I");
}

}  // namespace
}  // namespace client
