// Gzip output in the BGZF layout and gzip input on several threads.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

#include "base/exception.h"
#include "base/platform.h"
#include "io/bgzf.h"
#include "io/gzip_input.h"
#include "io/reader.h"
#include "io/writer.h"

extern "C" int R_interrupts_pending;  // R's own flag, as Ctrl-C sets it

namespace {

std::string temp_path(const std::string& name) {
  return std::string(::testing::TempDir()) + "talvenor_bgzf_" + name;
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Lines of varied lengths and terminators, so that members end inside
// lines, inside CR-LF pairs and right after terminators.
std::string sample_text(int lines) {
  std::string text = "SNP\tCHR\tPOS\tP\r\n";
  for (int i = 0; i < lines; ++i) {
    text += "rs" + std::to_string(i * 7919 % 1000003) + "\t" + std::to_string(1 + i % 22) + "\t" +
            std::to_string(1000 + i * 37) + "\t" + std::to_string((i % 997) / 997.0) +
            std::string(i % 61, 'x') + (i % 5 == 0 ? "\r\n" : "\n");
  }
  return text + "last line without terminator";
}

std::string write_gzip_output(const std::string& name, const std::string& text, int threads,
                              size_t piece) {
  std::string path = temp_path(name);
  GzipWriter writer(1024, threads);
  writer.set_file_name(path.c_str());
  writer.open();
  for (size_t at = 0; at < text.size(); at += piece)
    writer.put(text.data() + at, std::min(piece, text.size() - at));
  writer.close();
  return path;
}

std::string read_text(const std::string& path, int threads) {
  GzipInput input(threads);
  EXPECT_TRUE(input.open(path.c_str()));
  std::string text;
  std::vector<unsigned char> buffer(100003);
  long n;
  while ((n = input.read(buffer.data(), buffer.size())) > 0) text.append((char*)buffer.data(), (size_t)n);
  EXPECT_EQ(n, 0) << path;
  EXPECT_TRUE(input.close());
  return text;
}

std::string command_output(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out += "<failed>";
  return out;
}

// Whole members: (offset, size) as their headers give them.
std::vector<std::pair<size_t, size_t>> members(const std::string& bytes) {
  std::vector<std::pair<size_t, size_t>> found;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t size = 0;
    if (bgzf::read_header((const unsigned char*)bytes.data() + at, bytes.size() - at, &size) !=
        bgzf::HeaderKind::block)
      break;
    found.emplace_back(at, size);
    at += size;
  }
  return found;
}

}  // namespace

TEST(BgzfOutput, LayoutAndBytesIndependentOfThreadsAndWriteSizes) {
  std::string text = sample_text(40000);  // about 30 members
  std::string reference = file_bytes(write_gzip_output("t1.gz", text, 1, text.size()));
  // The members: every one in the layout, full ones cut at the same text
  // length, and the empty end-of-file member last.
  auto found = members(reference);
  size_t total = 0;
  for (auto& member : found) total += member.second;
  EXPECT_EQ(total, reference.size());
  ASSERT_GT(found.size(), 10u);
  EXPECT_EQ(reference.substr(reference.size() - 28),
            std::string((const char*)bgzf::END_OF_FILE_BLOCK, 28));
  for (size_t m = 0; m + 2 < found.size(); ++m) {
    const unsigned char* trailer =
        (const unsigned char*)reference.data() + found[m].first + found[m].second - 4;
    EXPECT_EQ(trailer[0] | trailer[1] << 8 | trailer[2] << 16, (int)bgzf::BLOCK_INPUT) << m;
  }

  struct Case {
    int threads;
    size_t piece;
  } cases[] = {{1, 1}, {1, 65280}, {2, 7}, {4, 100000}, {8, 65281}, {3, text.size()}};
  for (const Case& c : cases) {
    std::string name = "t" + std::to_string(c.threads) + "_" + std::to_string(c.piece) + ".gz";
    EXPECT_TRUE(file_bytes(write_gzip_output(name, text, c.threads, c.piece)) == reference)
        << c.threads << " threads, pieces of " << c.piece;
  }

  std::string path = temp_path("t1.gz");
  EXPECT_EQ(command_output("gzip -t '" + path + "' 2>&1"), "");
  EXPECT_TRUE(command_output("zcat '" + path + "'") == text);
  EXPECT_TRUE(command_output("bgzip -dc '" + path + "'") == text);
}

TEST(BgzfOutput, WorkersLendingTheirTimeLeaveTheBytesAlone) {
  // Threads of the caller's pass pack members beside the output's own
  // compressors (and run out of work, and find more) while the text
  // arrives in small pieces: the file is the one of a single thread.
  std::string text = sample_text(60000);
  std::string reference = file_bytes(write_gzip_output("lend1.gz", text, 1, text.size()));
  for (int threads : {1, 3}) {
    std::string path = temp_path("lend" + std::to_string(threads) + "_helped.gz");
    GzipWriter writer(1024, threads);
    writer.set_file_name(path.c_str());
    writer.open();
    std::atomic<bool> done{false};
    std::vector<std::thread> helpers;
    for (int h = 0; h < 3; ++h) {
      helpers.emplace_back([&] {
        while (!done.load()) writer.lend_worker();
      });
    }
    for (size_t at = 0; at < text.size(); at += 1000)
      writer.put(text.data() + at, std::min<size_t>(1000, text.size() - at));
    done = true;
    for (std::thread& helper : helpers) helper.join();
    writer.close();
    EXPECT_TRUE(file_bytes(path) == reference) << threads << " threads";
  }
  TextWriter plain(64);
  EXPECT_FALSE(plain.lend_worker());  // nothing to lend to
}

TEST(BgzfOutput, EmptyAndIncompressibleText) {
  std::string empty = write_gzip_output("empty.gz", "", 2, 1);
  EXPECT_EQ(file_bytes(empty), std::string((const char*)bgzf::END_OF_FILE_BLOCK, 28));
  EXPECT_EQ(read_text(empty, 1), "");
  // Random bytes do not shrink: each member stores them and still fits.
  std::string noise(300000, '\0');
  uint64_t state = 88172645463325252ULL;
  for (char& c : noise) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = (char)(state & 0xff);
  }
  std::string path = write_gzip_output("noise.gz", noise, 3, 4096);
  for (auto& member : members(file_bytes(path))) EXPECT_LE(member.second, bgzf::MAX_BLOCK);
  EXPECT_TRUE(command_output("zcat '" + path + "'") == noise);
  EXPECT_TRUE(read_text(path, 4) == noise);
}

TEST(BgzfOutput, WriterLeftOpenLeavesTheEarlierFileAndNoOther) {
  // A writer never closed is an operation that failed: its destructor stops
  // the threads and drops what it wrote; the file of an earlier run stays.
  std::string path = temp_path("unclosed.gz");
  std::string earlier = sample_text(300);
  write_gzip_output("unclosed.gz", earlier, 1, earlier.size());
  std::string text = sample_text(20000);
  {
    GzipWriter writer(64, 4);
    writer.set_file_name(path.c_str());
    writer.open();
    writer.put(text.data(), text.size());  // batches in flight
  }  // as when an error unwinds past the caller
  EXPECT_TRUE(read_text(path, 1) == earlier);
  std::remove(path.c_str());
}

TEST(GzipInput, ReadsEveryKindOfGzipOnAnyThreadCount) {
  std::string text = sample_text(30000);
  std::string plain = temp_path("in.txt");
  put_bytes(plain, text);
  std::string ours = write_gzip_output("ours.gz", text, 2, 4096);
  std::string theirs = temp_path("theirs.gz");  // bgzip's own members
  ASSERT_EQ(std::system(("bgzip -c '" + plain + "' > '" + theirs + "'").c_str()), 0);
  std::string stream = temp_path("stream.gz");
  ASSERT_EQ(std::system(("gzip -c '" + plain + "' > '" + stream + "'").c_str()), 0);
  // A BGZF file followed by an ordinary member, and one with bytes after
  // the gzip data (ignored, as zlib does).
  std::string half = text.substr(0, text.size() / 2);
  std::string mixed = temp_path("mixed.gz");
  put_bytes(mixed, file_bytes(write_gzip_output("first.gz", half, 1, half.size())));
  put_bytes(plain + ".rest", text.substr(half.size()));
  ASSERT_EQ(std::system(("gzip -c '" + plain + ".rest' >> '" + mixed + "'").c_str()), 0);
  std::string trailing = temp_path("trailing.gz");
  put_bytes(trailing, file_bytes(ours) + "not gzip");

  struct Case {
    std::string path;
    bool in_blocks;
  } cases[] = {{ours, true}, {theirs, true}, {stream, false}, {mixed, true}, {trailing, true}};
  for (const Case& c : cases) {
    for (int threads : {1, 2, 5}) {
      EXPECT_TRUE(read_text(c.path, threads) == text) << c.path << " on " << threads << " threads";
      GzipInput input(threads);
      ASSERT_TRUE(input.open(c.path.c_str()));
      EXPECT_EQ(input.in_blocks(), c.in_blocks) << c.path;
    }
  }

  // Through the line reader, with reset and separator detection.
  GzipReader reader(1 << 20, 3);
  reader.set_file_name(theirs.c_str());
  char header = 0, data = 0;
  reader.detect_field_separators(&header, &data);
  EXPECT_EQ(header, '\t');
  EXPECT_EQ(data, '\t');
  reader.open();
  ASSERT_EQ(reader.read_line(), 13);
  EXPECT_STREQ(reader.line, "SNP\tCHR\tPOS\tP");
  while (reader.read_line() >= 0) {
  }
  reader.reset();
  EXPECT_TRUE(reader.sof());
  ASSERT_EQ(reader.read_line(), 13);
  int lines = 1;
  std::string last;
  while (reader.read_line() >= 0) {
    ++lines;
    last = reader.line;
  }
  EXPECT_EQ(lines, 30002);
  EXPECT_EQ(last, "last line without terminator");
  reader.close();
}

TEST(GzipInput, DamagedBlocksFailTheReadWithTheCatalogueText) {
  std::string text = sample_text(30000);
  std::string good = file_bytes(write_gzip_output("good.gz", text, 1, text.size()));
  auto found = members(good);
  ASSERT_GT(found.size(), 5u);
  size_t third = found[2].first;
  std::string flipped = good;
  flipped[third + 40] = (char)(flipped[third + 40] ^ 0x10);  // inside the deflate data
  std::string bad_crc = good;
  bad_crc[third + found[2].second - 6] ^= 1;  // the CRC-32
  struct Case {
    std::string name, bytes;
  } cases[] = {
      {"cut_in_block.gz", good.substr(0, third + 100)},
      {"cut_in_header.gz", good.substr(0, third + 10)},
      {"cut_after_magic.gz", good.substr(0, third + 2)},
      {"flipped.gz", flipped},
      {"bad_crc.gz", bad_crc},
  };
  for (const Case& c : cases) {
    std::string path = temp_path(c.name);
    put_bytes(path, c.bytes);
    int lines_on_one = -1;
    for (int threads : {1, 4, 7}) {
      GzipReader reader(1 << 16, threads);
      reader.set_file_name(path.c_str());
      reader.open();
      int lines = 0;
      try {
        while (reader.read_line() >= 0) ++lines;
        ADD_FAILURE() << c.name << " read as complete on " << threads << " threads";
      } catch (ReaderException& e) {
        EXPECT_EQ(e.get_messages()[0].message, "Error while reading '" + path + "' file.");
      }
      // The members before the damage are delivered first, as many lines
      // on every thread count.
      EXPECT_GT(lines, 1000) << c.name;
      if (lines_on_one < 0) lines_on_one = lines;
      EXPECT_EQ(lines, lines_on_one) << c.name << " on " << threads << " threads";
    }
  }
}

TEST(GzipInput, InterruptMidFileStopsTheThreadsAndLeavesFilesUsable) {
  std::string text = sample_text(60000);
  std::string path = write_gzip_output("interrupted.gz", text, 4, 1 << 20);
  std::string out = temp_path("interrupted_out.gz");
  for (int round = 0; round < 10; ++round) {
    // An interrupt arrives while the decompression runs ahead and a batch
    // of output is being compressed: everything unwinds from the caller.
    try {
      std::unique_ptr<Reader> reader(new GzipReader(1 << 16, 4));
      GzipWriter writer(64, 3);
      reader->set_file_name(path.c_str());
      writer.set_file_name(out.c_str());
      reader->open();
      writer.open();
      for (int i = 0;; ++i) {
        int length = reader->read_line();
        ASSERT_GE(length, 0);
        writer.put(reader->line, (size_t)length);
        if (i == round * 1000) R_interrupts_pending = 1;
        check_user_interrupt();
      }
    } catch (UserInterrupt&) {
    }
    R_interrupts_pending = 0;
  }
  EXPECT_TRUE(read_text(path, 4) == text);
  EXPECT_TRUE(file_bytes(write_gzip_output("interrupted_out.gz", text, 3, 999)) ==
              file_bytes(write_gzip_output("reference_out.gz", text, 1, 999)));
}
