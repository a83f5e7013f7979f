// The quality check run at several thread counts on one generated file:
// the reports must not change. Run under ThreadSanitizer or AddressSanitizer
// this is also the threaded data pass and finalization at full stretch.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/exception.h"
#include "base/thread_pool.h"
#include "instructions/descriptor.h"
#include "instructions/gwafile.h"
#include "instructions/script.h"
#include "qc/analyzer.h"

extern "C" int R_interrupts_pending;  // R's own flag, as Ctrl-C sets it

namespace {

std::string scratch(const std::string& name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp/") + name;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The report without its date line.
std::string without_date(const std::string& text) {
  std::stringstream in(text), out;
  std::string line;
  while (std::getline(in, line))
    if (line.find("# Date ") != 0) out << line << '\n';
  return out.str();
}

// A 16-column file with what the collectors must take in order: missing
// values, repeated variants and marker names, values out of range, and a
// column that turns to text half way.
void write_study(const std::string& path, int lines) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("SNPID\tCHR\tPOS\tEA\tNEA\tSTRAND\tBETA\tSE\tP\tEAF\tHWE_P\tCALLRATE\tN\tIMPUTED"
             "\tUSED_FOR_IMP\tINFO\n", file);
  uint64_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  auto uniform = [&next] { return static_cast<double>(next() >> 11) / 9007199254740992.0; };
  const char* bases = "ACGT";
  for (int i = 0; i < lines; ++i) {
    const int chromosome = 1 + i / (lines / 22 + 1);
    // Every 997th line repeats the variant of the line before.
    const int position = 1000 + (i % 997 == 0 && i > 0 ? i - 1 : i) * 37;
    const double beta = uniform() - 0.5, se = 0.02 + uniform() * 0.1;
    char p[32], callrate[32];
    if (i % 101 == 0)
      std::snprintf(p, sizeof p, "NA");
    else
      std::snprintf(p, sizeof p, "%.4g", uniform() * uniform());
    if (i == lines / 2)
      std::snprintf(callrate, sizeof callrate, "high");
    else
      std::snprintf(callrate, sizeof callrate, "%.3f", 0.9 + uniform() * 0.1);
    std::fprintf(file, "rs%d\t%d\t%d\t%c\t%c\t+\t%.4f\t%.4f\t%s\t%.3f\t%.3g\t%s\t%d\t%d\t%d\t%.3f\n",
                 i % 1499 == 0 ? 7 : i, chromosome, position, bases[i % 4], bases[(i + 1) % 4],
                 beta, se, p, i % 211 == 0 ? 1.2 : uniform(), uniform(), callrate,
                 1000 + static_cast<int>(next() % 9000), static_cast<int>(next() % 2),
                 static_cast<int>(next() % 2), uniform() * 1.1);
  }
  std::fclose(file);
}

// The text and CSV reports of one check at `threads` threads.
std::string check_at(const std::string& script, int threads) {
  std::unique_ptr<std::vector<Descriptor*>> descriptors(process_instructions(script.c_str(), '/'));
  EXPECT_EQ(descriptors->size(), 1u);
  std::string reports;
  set_thread_count(threads);
  {
    GwaFile gwafile((*descriptors)[0], GwaFile::QUALITY_CHECK_CHECKS,
                    GwaFile::QUALITY_CHECK_CHECKS_COUNT);
    Analyzer analyzer;
    analyzer.prepare(&gwafile);
    analyzer.process_data();
    analyzer.finalize_processing();
    analyzer.print_txt_report();
    analyzer.print_csv_report();
  }
  set_thread_count(1);
  for (Descriptor* descriptor : *descriptors) delete descriptor;
  const std::string prefix = scratch("threads_study");
  reports = without_date(read_text(prefix + ".txt")) + read_text(prefix + ".csv");
  std::remove((prefix + ".txt").c_str());
  std::remove((prefix + ".csv").c_str());
  return reports;
}

}  // namespace

// The script of the generated study, every column named.
void write_script(const std::string& script, const std::string& data) {
  std::ofstream out(script);
  out << "MARKER SNPID\nCHR CHR\nPOSITION POS\nALLELE EA NEA\nSTRAND STRAND\nEFFECT BETA\n"
         "STDERR SE\nPVALUE P\nFREQLABEL EAF\nHWE_PVAL HWE_P\nCALLRATE CALLRATE\nN N\n"
         "IMPUTED IMPUTED\nUSED_FOR_IMP USED_FOR_IMP\nIMP_QUALITY INFO\n"
         "PREFIX " << scratch("threads_") << "\nPROCESS " << data << " study\n";
}

TEST(QualityCheckThreads, ReportsAreTheSameForEveryThreadCount) {
  const std::string data = scratch("threads_qc_study.txt");
  write_study(data, 300000);
  const std::string script = scratch("threads_qc_script.txt");
  write_script(script, data);
  const unsigned long started = threads_started();
  const std::string one = check_at(script, 1);
  EXPECT_EQ(threads_started(), started) << "a thread was started at threads = 1";
  // The file's traits reach the report, or the comparison proves little.
  EXPECT_NE(one.find("Variants listed more than once"), std::string::npos);
  EXPECT_NE(one.find("non-numeric values are present"), std::string::npos);
  for (int threads : {2, 4, 8}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(check_at(script, threads), one);
  }
  EXPECT_GT(threads_started(), started);
  std::remove(data.c_str());
  std::remove(script.c_str());
}

// The finalization of a large file runs for seconds on one thread: an
// interrupt that comes meanwhile ends it, and what it held is released.
TEST(QualityCheckThreads, InterruptEndsTheFinalization) {
  const std::string data = scratch("interrupted_qc_study.txt");
  write_study(data, 20000);
  const std::string script = scratch("interrupted_qc_script.txt");
  write_script(script, data);
  std::unique_ptr<std::vector<Descriptor*>> descriptors(process_instructions(script.c_str(), '/'));
  ASSERT_EQ(descriptors->size(), 1u);
  set_thread_count(1);
  {
    GwaFile gwafile((*descriptors)[0], GwaFile::QUALITY_CHECK_CHECKS,
                    GwaFile::QUALITY_CHECK_CHECKS_COUNT);
    Analyzer analyzer;
    analyzer.prepare(&gwafile);
    analyzer.process_data();
    R_interrupts_pending = 1;
    EXPECT_THROW(analyzer.finalize_processing(), UserInterrupt);
    R_interrupts_pending = 0;
  }
  for (Descriptor* descriptor : *descriptors) delete descriptor;
  std::remove(data.c_str());
  std::remove(script.c_str());
}
