/*
 * Checks the line readers, the writers, the pass that hands out blocks of lines to threads, and
 * the holding back of outputs. Most tests build a text in memory, write it plain and as gzip, read
 * it back and compare line by line, so both kinds of reader have to agree. A reader is given its
 * file name, opened, read until read_line turns negative, and closed; it can then be opened again.
 * The block tests use plain line-by-line results as their reference and restore the thread count
 * they change.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "io/block_pass.h"
#include "io/field_split.h"
#include "io/output_files.h"
#include "io/reader.h"
#include "io/writer.h"

namespace {

std::string temp_path(const std::string& name) {
  return std::string(::testing::TempDir()) + "talvenor_io_" + name;
}

std::string write_plain(const std::string& name, const std::string& content) {
  std::string path = temp_path(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(content.data(), 1, content.size(), f);
  std::fclose(f);
  return path;
}

std::string write_gzip(const std::string& name, const std::string& content) {
  std::string path = temp_path(name);
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, content.data(), (unsigned)content.size());
  gzclose(f);
  return path;
}

std::vector<std::string> read_all(Reader& reader) {
  std::vector<std::string> lines;
  // An empty line returns 0 and the end of input a negative number, so the loop below must test
  // for >= 0; with > 0 it would stop at the first empty line.
  reader.open();
  while (reader.read_line() >= 0) lines.push_back(reader.line);
  reader.close();
  return lines;
}

// The factory looks at the content to choose the reader, so the extension in the path plays no
// part. The caller owns the reader it returns.
std::vector<std::string> read_with_factory(const std::string& path) {
  std::unique_ptr<Reader> reader(ReaderFactory::create(path.c_str()));
  return read_all(*reader);
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // The marker keeps a missing file apart from an empty one, a difference the held-output test
  // relies on.
  if (!in) return "<missing>";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Goes through TextWriter and not through stdio, because hold_outputs affects only files written
// by the library's writers.
void write_text_file(const std::string& path, const char* text) {
  TextWriter writer(64);
  writer.set_file_name(path.c_str());
  writer.open();
  writer.put(text);
  writer.close();
}

}  // namespace

TEST(Readers, TerminatorsAndLastLineWithBothReaders) {
  struct Case { std::string content; std::vector<std::string> lines; };
  // "\r\r\n" is a lone carriage return followed by a pair, hence two empty lines. The literals
  // with a byte-order mark are split in two because a hex escape takes in all hex digits that
  // follow: \xBF directly before a or 1 would be read as one longer number.
  const Case cases[] = {{"a\r\nb\rc\n", {"a", "b", "c"}},
                        {"a\n\nb", {"a", "", "b"}},
                        {"", {}},
                        {"\r\r\n", {"", ""}},
                        {"x\ry", {"x", "y"}},
                        // a byte-order mark opens the input only: later ones are text
                        {"\xEF\xBB\xBF" "a\tb\n\xEF\xBB\xBF" "1\n", {"a\tb", "\xEF\xBB\xBF" "1"}},
                        {"\xEF\xBB\xBF", {}},
                        {"\xEF\xBB\xBF\n", {""}},
                        {"\xEF\xBB" "x\n", {"\xEF\xBB" "x"}}};
  int i = 0;
  for (const Case& item : cases) {
    std::string name = std::to_string(i++);
    // plain directly: the factory rightly refuses files shorter than its magic
    TextReader plain(1024);
    plain.set_file_name(write_plain(name + ".txt", item.content).c_str());
    EXPECT_EQ(read_all(plain), item.lines);
    EXPECT_EQ(read_with_factory(write_gzip(name + ".gz", item.content)), item.lines);
  }
}

TEST(Readers, ByteOrderMarkIsSkippedAgainAfterReset) {
  std::string path = write_gzip("bom.gz", "\xEF\xBB\xBFSNP\n1\n");
  std::unique_ptr<Reader> reader(ReaderFactory::create(path.c_str()));
  reader->open();
  for (int pass = 0; pass < 2; ++pass) {
    // The length is 3 on both passes; if the mark came back after reset it would be 6.
    ASSERT_EQ(reader->read_line(), 3);
    EXPECT_STREQ(reader->line, "SNP");
    reader->reset();
  }
  reader->close();
}

TEST(Readers, LongLinesAreSplitAtTheBufferSize) {
  std::string path = write_plain("long.txt", "abcdefg\nhi\n");
  // Without set_whole_lines a long line is cut into pieces of the buffer size, and each piece
  // comes back as a line of its own: seven letters give 3, 3 and 1.
  TextReader reader(3);
  reader.set_file_name(path.c_str());
  EXPECT_EQ(read_all(reader), (std::vector<std::string>{"abc", "def", "g", "hi"}));
}

TEST(Readers, WholeLineReadersRefuseLongerLinesAndTakeFullOnes) {
  struct Case { std::string content; std::vector<std::string> lines; };
  // The three letters of abc fill the buffer exactly. Each case puts another ending after them,
  // since the reader must look past a full buffer to tell a complete line from one that is too
  // long.
  const Case whole[] = {{"abc\nde\n", {"abc", "de"}},
                        {"abc\r\nde", {"abc", "de"}},
                        {"abc\rde", {"abc", "de"}},
                        {"xy\nabc", {"xy", "abc"}}};
  int i = 0;
  for (const Case& item : whole) {
    TextReader plain(3);
    plain.set_whole_lines(true);
    plain.set_file_name(write_plain("whole" + std::to_string(i) + ".txt", item.content).c_str());
    EXPECT_EQ(read_all(plain), item.lines) << item.content;
    GzipReader gzip(3);
    gzip.set_whole_lines(true);
    gzip.set_file_name(write_gzip("whole" + std::to_string(i++) + ".gz", item.content).c_str());
    EXPECT_EQ(read_all(gzip), item.lines) << item.content;
  }
  // A line of four letters has to be refused both when a terminator follows and when the input
  // simply ends.
  for (const std::string& content : {std::string("ab\nabcd\n"), std::string("abcd")}) {
    TextReader plain(3);
    plain.set_whole_lines(true);
    plain.set_file_name(write_plain("cut.txt", content).c_str());
    EXPECT_THROW(read_all(plain), ReaderException) << content;
  }
  std::unique_ptr<Reader> records(
      ReaderFactory::create_for_records(write_plain("records.txt", "ab\n").c_str()));
  EXPECT_EQ(read_all(*records), (std::vector<std::string>{"ab"}));
}

TEST(Readers, LinesCrossBlockBoundaries) {
  // lines of growing length so that terminators fall on every block offset
  std::string content, expected_last;
  std::vector<std::string> expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line(i % 397, (char)('a' + i % 26));
    // The order of the terminators matters. A line ended by "\r" is followed by one ended by
    // "\r\n"; were it followed by an empty line ended by "\n", the two would join into a single
    // "\r\n" and one expected line would vanish.
    content += line + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\n" : "\r");
    expected.push_back(line);
  }
  EXPECT_EQ(read_with_factory(write_plain("blocks.txt", content)), expected);
  EXPECT_EQ(read_with_factory(write_gzip("blocks.gz", content)), expected);
}

TEST(Readers, OpenFailuresAndTruncatedGzip) {
  std::unique_ptr<Reader> missing(new TextReader(10));
  missing->set_file_name("/nonexistent/file.txt");
  try {
    missing->open();
    FAIL();
  } catch (ReaderException& e) {
    EXPECT_EQ(e.get_messages()[0].message,
              "Error while opening '/nonexistent/file.txt' file: No such file or directory");
  }
  std::string content;
  // Multiplying by 7919 varies the digits, so the numbers do not simply count up.
  for (int i = 0; i < 20000; ++i) content += "line " + std::to_string(i * 7919) + "\n";
  std::string path = write_gzip("truncated.gz", content);
  FILE* f = std::fopen(path.c_str(), "rb+");
  std::fseek(f, 0, SEEK_END);
  long size = std::ftell(f);
  std::fclose(f);
  // Half of the file keeps the gzip header, so detection and opening succeed and the damage
  // appears only while reading. Treating it as a normal end would silently lose the remaining
  // lines.
  ASSERT_EQ(truncate(path.c_str(), size / 2), 0);
  std::unique_ptr<Reader> reader(ReaderFactory::create(path.c_str()));
  reader->open();
  try {
    while (reader->read_line() >= 0) {
    }
    FAIL() << "a truncated gzip file must not read as complete";
  } catch (ReaderException& e) {
    EXPECT_EQ(e.get_messages()[0].message, "Error while reading '" + path + "' file.");
  }
}

TEST(Readers, GzipDetection) {
  std::string one = write_plain("one.txt", "x");
  try {
    // Detection needs two bytes, so a one-byte file is an error and not a "no"; the two-byte file
    // below is enough for an answer.
    ReaderFactory::is_gzip(one.c_str());
    FAIL();
  } catch (ReaderException& e) {
    EXPECT_EQ(e.get_messages()[0].message, "Error while reading '" + one + "' file.");
  }
  EXPECT_TRUE(ReaderFactory::is_gzip(write_gzip("z.gz", "a\n").c_str()));
  EXPECT_FALSE(ReaderFactory::is_gzip(write_plain("p.txt", "ab").c_str()));
  try {
    delete ReaderFactory::create("/nonexistent.gz");
    FAIL();
  } catch (ReaderException& e) {
    ASSERT_EQ(e.get_messages().size(), 2u);
    // The factory adds its own message after the one that holds the cause.
    EXPECT_EQ(e.get_messages()[1].message,
              "Error while initializing reading facilities for '/nonexistent.gz' file.");
  }
}

TEST(Readers, SeparatorDetection) {
  struct Case { std::string content; char header, data; bool fails; };
  // A separator pair is accepted when exactly one fits and header and data rows have equal field
  // counts. In "a,b;c" over "1,2;3" comma and semicolon each give two fields in both lines, which
  // makes 2 x 2 = 4 pairs and so a failure.
  const Case cases[] = {
      {"a b c\n1\t2\t3\n4\t5\t6\n", ' ', '\t', false},
      {"a,b\n1,2\n3,4\n", ',', ',', false},
      {"a,b;c\n1,2;3\n", 0, 0, true},                      // four matches
      {"a\tb\n1\t2\n3\t4\n5\t6\n7\t8\n9\t10\t11\n", 0, 0, true},  // tab inconsistent
      {"a b\n", ' ', ' ', false},                          // header only
      {"ab\n", '?', '?', false},                           // nothing to detect
      {"\n\na;b\n\n1;2\n", ';', ';', false},               // empty lines skipped
      // padded as PLINK writes: runs of spaces, blanks at both ends
      {" CHR  SNP   BP \n   1 rs1  100 \n  10 rs22 2000\n", ' ', ' ', false},
      {"a  b\n1 2\n", ' ', ' ', false},                    // header padded only
      {"a, b\n1, 2\n", 0, 0, true},                      // commas: not whitespace
      {"a  b\n1  2  3\n", 0, 0, true}};                  // field counts differ
  int i = 0;
  for (const Case& item : cases) {
    std::string path = write_plain("sep" + std::to_string(i++), item.content);
    for (bool gzip : {false, true}) {
      std::string file = gzip ? write_gzip("sepz" + std::to_string(i), item.content) : path;
      std::unique_ptr<Reader> reader(ReaderFactory::create(file.c_str()));
      // '?' is not a separator, so a case that expects it shows that detection left both values as
      // they were.
      char header = '?', data = '?';
      if (item.fails) {
        EXPECT_THROW(reader->detect_field_separators(&header, &data), ReaderException) << item.content;
      } else {
        reader->detect_field_separators(&header, &data);
        EXPECT_EQ(header, item.header) << item.content;
        EXPECT_EQ(data, item.data) << item.content;
      }
      // Detection opens the file itself and has to close it again, also when it throws.
      EXPECT_FALSE(reader->is_open());
    }
  }
}

TEST(Readers, BlankRunsBecomeOneSpace) {
  struct Case { std::string line, collapsed; int fields; };
  // In the cases with long words the blanks fall around offset 16: with 15 letters before two
  // spaces, the run covers the last byte of one 16-byte block and the first of the next.
  const Case cases[] = {
      {"a b c", "a b c", 3},
      {"  a   b\t\tc  ", "a b c", 3},
      {"\ta", "a", 1},
      {" \t ", "", 0},
      {"", "", 0},
      // runs across the 16-byte blocks of the scan
      {"0123456789abcde  x", "0123456789abcde x", 2},
      {"0123456789abcdef x y", "0123456789abcdef x y", 3},
      {"0123456789abcdef x\ty", "0123456789abcdef x y", 3},
      {"0123456789 abcdef 0123456789 abcdef", "0123456789 abcdef 0123456789 abcdef", 4}};
  for (const Case& item : cases) {
    std::vector<char> buffer(item.line.begin(), item.line.end());
    buffer.push_back('\0');
    EXPECT_EQ(count_blank_separated_fields(buffer.data()), item.fields) << item.line;
    buffer.resize(buffer.size() + 16, '\t');  // stale bytes past the line: never read as its own
    // The call gets the line's length and also the full size of the buffer, including the 16 spare
    // bytes. The line shrinks in place, is terminated again, and its new length is returned.
    size_t length = collapse_blank_runs(buffer.data(), item.line.size(), buffer.size());
    EXPECT_EQ(std::string(buffer.data()), item.collapsed) << item.line;
    EXPECT_EQ(length, item.collapsed.size()) << item.line;
  }

  // The header rule applies to the first line after open and after reset.
  std::string path = write_gzip("runs.gz", " A  B \n 1  2 \n 3\t4");
  std::unique_ptr<Reader> reader(ReaderFactory::create_for_records(path.c_str()));
  // The first flag is for the header line and the second for the lines after it. Tabs count as
  // blanks too, so with the second flag set "3\t4" comes out as "3 4".
  reader->set_blank_runs(true, false);
  EXPECT_EQ(read_all(*reader), (std::vector<std::string>{"A B", " 1  2 ", " 3\t4"}));
  reader->set_blank_runs(false, true);
  EXPECT_EQ(read_all(*reader), (std::vector<std::string>{" A  B ", "1 2", "3 4"}));
}

TEST(Readers, BlocksWithoutIrregularBlanksAreToldApart) {
  struct Case { std::string bytes; bool may; };
  // A false answer must be certain, as it lets the reader skip the scan. So a tab, a space next to
  // a line end and a blank at either end of the bytes all give true.
  const Case cases[] = {{"a b\nc d\n", false}, {"a b\r\nc d", false}, {"a  b\n", true},
                        {"a b \nc", true},      {"a\n b", true},       {"a\tb", true},
                        {"a \r\nb", true},      {" a", true},           {"a ", true}};
  for (const Case& item : cases)
    EXPECT_EQ(may_hold_blank_runs(item.bytes.data(), item.bytes.size()), item.may) << item.bytes;
  // a pair of spaces, or a space against a line end, at every offset of the scan
  for (size_t k = 1; k + 2 < 40; ++k) {
    std::string text(40, 'x');
    text[k] = ' ';
    EXPECT_FALSE(may_hold_blank_runs(text.data(), text.size())) << k;
    text[k + 1] = ' ';
    EXPECT_TRUE(may_hold_blank_runs(text.data(), text.size())) << k;
    text[k + 1] = '\n';
    EXPECT_TRUE(may_hold_blank_runs(text.data(), text.size())) << k;
  }

  // Clean blocks skip the per-line scan: a line that crosses into the next
  // block with its padding there, and a padded line after clean blocks,
  // still come out collapsed.
  const size_t block = 262144;  // the readers' read-ahead block
  std::string content;
  std::vector<std::string> expected;
  auto add = [&](const std::string& text, const std::string& fields) {
    content += text + "\n";
    expected.push_back(fields);
  };
  while (content.size() < block - 40) add("rs1 0.5 12", "rs1 0.5 12");
  // The line is sized so that its b is the last byte of the first block and the padding after it
  // opens the second. The loop above stops at 23828 lines of 11 bytes, or 262108, so 34 letters a
  // follow, then a space, then b at offset 262143.
  add(std::string(block - content.size() - 2, 'a') + " b  \t c ", std::string(block - content.size() - 2, 'a') + " b c");
  while (content.size() < 2 * block + 100) add("rs2 0.25", "rs2 0.25");
  // This line lies in the third block, after a long stretch of regular ones.
  add("   rs3  0.1", "rs3 0.1");
  for (bool gzip : {false, true}) {
    std::string path = gzip ? write_gzip("padded_blocks.gz", content)
                            : write_plain("padded_blocks.txt", content);
    std::unique_ptr<Reader> reader(ReaderFactory::create_for_records(path.c_str()));
    reader->set_blank_runs(true, true);
    EXPECT_EQ(read_all(*reader), expected) << gzip;
  }
}

TEST(Readers, LineCountEstimate) {
  std::string content = "header line\n";
  for (int i = 0; i < 50000; ++i) content += "rs" + std::to_string(i) + "\t0.5\t1e-3\n";
  TextReader reader(1 << 20);
  reader.set_file_name(write_plain("estimate.txt", content).c_str());
  // The figure is an estimate, so the test allows about a tenth either way around 50000.
  unsigned int estimate = reader.estimate_lines_count();
  EXPECT_GT(estimate, 45000u);
  EXPECT_LT(estimate, 55000u);
  EXPECT_FALSE(reader.is_open());
  TextReader header_only(100);
  header_only.set_file_name(write_plain("header.txt", "a\tb\n").c_str());
  // The header is not counted, so a file without data rows gives 0. A gzip reader also gives 0,
  // even with no file name set.
  EXPECT_EQ(header_only.estimate_lines_count(), 0u);
  GzipReader gzip(100);
  EXPECT_EQ(gzip.estimate_lines_count(), 0u);
  // An endless device reports size 0 and never ends its first line.
  if (std::FILE* zero = std::fopen("/dev/zero", "rb")) {
    std::fclose(zero);
    TextReader endless(100);
    endless.set_file_name("/dev/zero");
    EXPECT_EQ(endless.estimate_lines_count(), 0u);
  }
}

TEST(Writers, PlainAndGzipRoundTrip) {
  for (const char* type : {"text", "gzip"}) {
    std::unique_ptr<Writer> writer(WriterFactory::create(type));
    std::string path = temp_path(std::string("out_") + type);
    writer->set_file_name(path.c_str());
    writer->open();
    writer->write("%s\t%d\n", "rs1", 42);
    // put writes the text as it stands, whereas write treats its first argument as a printf
    // format.
    writer->put("raw\n");
    writer->close();
    EXPECT_EQ(read_with_factory(path), (std::vector<std::string>{"rs1\t42", "raw"}));
    EXPECT_EQ(ReaderFactory::is_gzip(path.c_str()), std::string(type) == "gzip");
  }
  try {
    WriterFactory::create("ZIP");
    FAIL();
  } catch (WriterException& e) {
    EXPECT_EQ(e.get_messages()[0].message,
              "Error while initializing writing facilities for 'ZIP' file type.");
  }
  // Creating a writer does not touch the path; the failure comes from open.
  std::unique_ptr<Writer> writer(WriterFactory::create_for_name("/nonexistent/dir/out.gz"));
  EXPECT_THROW(writer->open(), WriterException);
  std::unique_ptr<Writer> plain(WriterFactory::create_for_name("/nonexistent/dir/out.txt"));
  EXPECT_THROW(plain->open(), WriterException);
}

TEST(Writers, ReopeningTruncates) {
  TextWriter writer(64);
  std::string path = temp_path("reopen.txt");
  writer.set_file_name(path.c_str());
  writer.open();
  writer.write("first\n");
  // Opening a writer that is still open starts the file afresh, so the first line is gone.
  writer.open();
  writer.write("second\n");
  writer.close();
  EXPECT_EQ(read_with_factory(path), (std::vector<std::string>{"second"}));
}

TEST(BlockPass, BlocksAreTakenInInputOrderUpToTheFirstFailureForEveryThreadCount) {
  // Long lines now and then: blocks end on bytes as well as on line counts.
  std::string content, expected, before_failure;
  const int line_count = 40000, failing = 23456;
  for (int i = 1; i <= line_count; ++i) {
    std::string text = i % 997 == 0 ? std::string(70000, 'x') : "L" + std::to_string(i);
    content += text + (i % 3 == 0 ? "\r\n" : "\n");
    expected += std::to_string(i + 1) + ":" + text + "\n";  // line 1 was the header
    if (i == failing - 1) before_failure = expected;
  }
  std::string path = write_plain("blocks.txt", content);
  const int previous = thread_count();
  for (int threads : {1, 2, 8}) {
    SCOPED_TRACE(threads);
    set_thread_count(threads);
    for (bool fail : {false, true}) {
      // Taken before the pass, so that the check at the end sees the threads started by this pass
      // alone.
      const unsigned long started = threads_started();
      TextReader reader(1 << 20);
      reader.set_file_name(path.c_str());
      reader.open();
      std::string taken;
      // May run on several threads at once, so it writes to its own slot and nothing shared. The
      // work is cleared first so that nothing left from an earlier block is taken again.
      auto process = [&](LineBlockSlot<std::string>& slot) {
        slot.work.clear();
        for (size_t i = 0; i < slot.block.size(); ++i) {
          int number = (int)(slot.first_line + i);
          if (fail && number == failing + 1) throw std::runtime_error(std::to_string(number));
          slot.work += std::to_string(number) + ":" + slot.block.line(i) + "\n";
        }
      };
      // Appends to a shared string without a lock, which works because finish is called for one
      // block at a time, in input order. Returning true lets the pass go on.
      auto finish = [&](LineBlockSlot<std::string>& slot) {
        taken += slot.work;
        return true;
      };
      if (!fail) {
        // The 1 says that one line was already consumed, so numbering starts at 2. The return
        // value is the number of the last line, 40001 here.
        EXPECT_EQ(read_line_blocks<std::string>(&reader, 1, process, finish),
                  (uint64_t)line_count + 1);
        EXPECT_EQ(taken, expected);
      } else {
        try {
          read_line_blocks<std::string>(&reader, 1, process, finish);
          ADD_FAILURE() << "no failure";
        } catch (const std::runtime_error& e) {
          EXPECT_EQ(std::string(e.what()), std::to_string(failing + 1));
        }
        // Lines ahead of the failing one in its own block count as well, so a slot's work has to
        // be usable up to the point where process throws.
        EXPECT_EQ(taken, before_failure);  // the lines before, and none after
      }
      // One thread: the pass runs on the caller, without a pool.
      if (threads == 1) EXPECT_EQ(threads_started(), started);
      reader.close();
    }
  }
  set_thread_count(previous);
}

// Blocks take the lines of a stretch without '\r' or blank runs straight
// from the read-ahead bytes: the lines must be those read_line gives, the
// blocks must end where a line-by-line fill ends them, whatever the mix.
TEST(BlockPass, BlocksHoldTheLinesReadLineGivesAndEndWhereItWouldEndThem) {
  std::string content = "\xEF\xBB\xBFheader a  b\n";
  for (int i = 1; i <= 120000; ++i) {
    std::string text = "m" + std::to_string(i) + "\t" + std::to_string(i * 7);
    if (i % 5000 == 0) text = "";                                 // an empty line
    if (i % 7919 == 0) text = std::string(300000, 'y');           // longer than a read block
    if (i % 30000 == 17) text += "\r";                           // a stretch holding '\r'
    if (i % 40000 == 29) text = "  padded   line ";               // a stretch with blank runs
    content += text + "\n";
  }
  content += "last line without terminator";
  const std::string plain = write_plain("ahead.txt", content);
  const std::string gzip = write_gzip("ahead.txt.gz", content);
  const int previous = thread_count();
  for (const std::string& path : {plain, gzip}) {
    for (bool blank_runs : {false, true}) {
      // The smaller buffer is shorter than the 300000-byte lines, so they come out cut into pieces
      // of 100000 bytes; the larger one holds them whole.
      for (int buffer : {1 << 24, 100000}) {
        SCOPED_TRACE(path + (blank_runs ? " blank runs" : "") + " buffer " + std::to_string(buffer));
        std::unique_ptr<Reader> expected_reader(ReaderFactory::is_gzip(path.c_str())
                                                    ? (Reader*)new GzipReader(buffer)
                                                    : (Reader*)new TextReader(buffer));
        expected_reader->set_file_name(path.c_str());
        if (blank_runs) expected_reader->use_separators(' ', ' ');
        // The reference comes from read_line alone, so this test asks whether two ways of reading
        // agree; the tests above settle what a line is.
        const std::vector<std::string> expected = read_all(*expected_reader);
        for (int threads : {1, 4}) {
          set_thread_count(threads);
          std::unique_ptr<Reader> reader(ReaderFactory::is_gzip(path.c_str())
                                             ? (Reader*)new GzipReader(buffer)
                                             : (Reader*)new TextReader(buffer));
          reader->set_file_name(path.c_str());
          if (blank_runs) reader->use_separators(' ', ' ');
          reader->open();
          // The header is taken with read_line before the pass starts, so the blocks have to
          // continue exactly where read_line stopped in the bytes already read ahead.
          ASSERT_GE(reader->read_line(), 0);
          std::vector<std::string> lines{reader->get_line()};
          std::vector<std::vector<int>> blocks;
          read_line_blocks<std::vector<int>>(
              reader.get(), 1,
              [&](LineBlockSlot<std::vector<int>>& slot) {
                slot.work.clear();
                for (size_t i = 0; i < slot.block.size(); ++i) {
                  // The stored length must match the terminated text, as users of a block may rely
                  // on either.
                  EXPECT_EQ((int)std::strlen(slot.block.line(i)), slot.block.length(i));
                  slot.work.push_back(slot.block.length(i));
                }
              },
              [&](LineBlockSlot<std::vector<int>>& slot) {
                for (size_t i = 0; i < slot.block.size(); ++i) lines.push_back(slot.block.line(i));
                blocks.push_back(slot.work);
              });
          reader->close();
          EXPECT_EQ(lines, expected);
          // The last block is left out because the end of input may close it early. The test is
          // written as b + 1 < size because size - 1 would wrap around if there were no blocks.
          for (size_t b = 0; b + 1 < blocks.size(); ++b) {
            size_t bytes = 0;
            // Each line counts one byte more than its length. Lengths 3 and 5 give 4 + 6 = 10
            // bytes, and 4 before the last line.
            for (int length : blocks[b]) bytes += (size_t)length + 1;
            const size_t before_last = bytes - (size_t)blocks[b].back() - 1;
            // A block ends at MAX_LINES lines, or with the first line that brings it to MAX_BYTES:
            // below the limit without that line, at or above it with it.
            EXPECT_TRUE(blocks[b].size() == LineBlock::MAX_LINES ||
                        (before_last < LineBlock::MAX_BYTES && bytes >= LineBlock::MAX_BYTES))
                << "block " << b;
          }
        }
      }
    }
  }
  set_thread_count(previous);
}

// A host that draws the images of a call's reports holds the call's outputs:
// they take their names only when it keeps them, after the working directory
// may have changed, and are removed when it drops them.
TEST(Writers, HeldOutputsWaitForTheHost) {
  std::string directory = ::testing::TempDir();
  std::string path = temp_path("held.txt");
  write_text_file(path, "earlier\n");

  hold_outputs();
  write_text_file(path, "kept\n");
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  ASSERT_EQ(chdir(directory.c_str()), 0);
  write_text_file("talvenor_io_held_relative.txt", "relative\n");
  // Asked while the directory is still the one the file was written in, because a relative name is
  // looked up from there. The answer has to remain usable after the move to /.
  std::string pending = held_output_path("talvenor_io_held_relative.txt");
  ASSERT_EQ(chdir("/"), 0);
  // During the hold the old content stays visible under the final name, and the new text can be
  // read only through the held path.
  EXPECT_EQ(file_text(path), "earlier\n");
  EXPECT_NE(held_output_path(path.c_str()), path);
  EXPECT_EQ(file_text(held_output_path(path.c_str())), "kept\n");
  EXPECT_EQ(file_text(pending), "relative\n");
  end_held_outputs(true);
  ASSERT_EQ(chdir(previous), 0);
  EXPECT_EQ(file_text(path), "kept\n");
  // The relative name was written in the test directory and begins with the prefix that temp_path
  // adds, so this is the same file.
  EXPECT_EQ(file_text(temp_path("held_relative.txt")), "relative\n");
  EXPECT_EQ(file_text(pending), "<missing>");

  hold_outputs();
  write_text_file(path, "dropped\n");
  // The held path has to be fetched before the hold ends; afterwards held_output_path returns the
  // name it was given, as checked below.
  pending = held_output_path(path.c_str());
  end_held_outputs(false);
  EXPECT_EQ(file_text(path), "kept\n");
  EXPECT_EQ(file_text(pending), "<missing>");
  EXPECT_EQ(held_output_path(path.c_str()), path);
  // an end without a hold changes nothing: outputs take their names at once
  end_held_outputs(true);
  write_text_file(path, "direct\n");
  EXPECT_EQ(file_text(path), "direct\n");
}

TEST(Writers, DirectoryProbeGivesTheSystemsReason) {
  // The result is 0 or the system's error number, returned directly, so a missing directory can be
  // told from a path that is a regular file.
  EXPECT_EQ(probe_directory_write(::testing::TempDir().c_str(), 100000), 0);
  EXPECT_EQ(probe_directory_write("/nonexistent/dir", 0), ENOENT);
  std::string file = temp_path("probe_file.txt");
  write_text_file(file, "x\n");
  EXPECT_EQ(probe_directory_write(file.c_str(), 0), ENOTDIR);
}
