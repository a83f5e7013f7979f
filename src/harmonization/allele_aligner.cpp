// Alignment of a result file's effect alleles to a reference panel.
#include "allele_aligner.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/platform.h"
#include "../base/text.h"
#include "../base/thread_pool.h"
#include "../io/block_pass.h"
#include "driver_files.h"
#include "driver_support.h"
#include "line_output.h"
#include "value_rewrite.h"

using namespace harmonization;

namespace {

// Streams a result file through the panel comparison: process_header turns column names into
// indexes, align writes the header and hands blocks of lines to align_block, and the finished text
// and counts are added in file order. align_block is const and keeps its working state in the
// block it is given, so blocks share no mutable state of this object. The input must be opened
// before the header is read, and the output before align; write_log belongs between align and
// close_files, once the counts are final. The reader and writers are raw owning pointers, released
// by close_files or, after a failure, by the destructor.
const char* const CLASS_NAME = "AlleleAligner";
using E = AlleleAlignerException;

// Keeps the case of the input, so 'g' becomes 'c', and hands back a character that is not one of
// the four bases unchanged.
char complement_base(char base) {
  switch (base) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'C': return 'G';
    case 'G': return 'C';
    case 'a': return 't';
    case 't': return 'a';
    case 'c': return 'g';
    case 'g': return 'c';
    default: return base;
  }
}

// A field without its surrounding blanks, zero-terminated: in place when it
// has no trailing blanks (split_fields ended it already), else in `scratch`.
const char* trimmed(const char* text, size_t length, std::string* scratch) {
  // Leading blanks need no copy: moving the start forward keeps the terminator that ends the
  // field.
  while (length > 0 && is_blank_char(*text)) {
    ++text;
    --length;
  }
  // A field of blanks ends here with length 0, and the result is the empty string at its
  // terminator.
  if (length == 0 || !is_blank_char(text[length - 1])) return text;
  while (length > 0 && is_blank_char(text[length - 1])) --length;
  // The result now points into `scratch` and holds until that string is assigned again, which is
  // why fields needed at the same time must each have their own.
  scratch->assign(text, length);
  return scratch->c_str();
}

// A whole number of digits (blanks around allowed); false otherwise.
bool parse_position(const char* text, uint64_t* position) {
  while (is_blank_char(*text)) ++text;
  // Rejects an empty field and a signed number: "-5" and "+5" both fail on their first character.
  if (*text < '0' || *text > '9') return false;
  uint64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    // Saturates instead of wrapping round. The limit leaves room for one more digit up to 9, and
    // once the value is UINT64_MAX it stays above the limit, so further digits do not change it. A
    // wrapped value could equal a real position and match the wrong marker.
    value = value > (UINT64_MAX - 9) / 10 ? UINT64_MAX : value * 10 + (uint64_t)(*text - '0');
  }
  while (is_blank_char(*text)) ++text;
  // Text after the digits makes the whole field invalid, so "1e5" and "100.0" are no positions;
  // `position` is then left as it was.
  if (*text != '\0') return false;
  *position = value;
  return true;
}

}  // namespace

const char* const AlleleAligner::STATUS_COLUMN = "align_status";

// Each release has its own try block, so that one failing does not skip the next and no exception
// leaves the destructor.
AlleleAligner::~AlleleAligner() {
  // Failure path: release everything, say nothing.
  try { close_writer(&log_writer); } catch (...) {}
  try { close_writer(&output_writer); } catch (...) {}
  try {
    // The unique_ptr takes over before close() is called, so the reader is deleted even when
    // closing throws, and the cleared member cannot be released twice.
    std::unique_ptr<Reader> reader(input_reader);
    input_reader = nullptr;
    if (reader) reader->close();
  } catch (...) {}
}

void AlleleAligner::open_input_file(const char* file_name, char separator_) {
  static const char* METHOD = "open_input_file( const char*, char )";
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    if (file_name == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw E(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    input_file_name = file_name;
    separator = separator_;
    // Registered before an output is opened, since open_writer is given the list as it stands at
    // that moment.
    keep_intact(file_name);
    input_reader = ReaderFactory::create_for_records(file_name);
    input_reader->use_separators(separator, separator);
    input_reader->open();
  });
}

// Consumes the first line of the input, so it runs once, after open_input_file and before align,
// which expects the reader to stand at the first data line.
void AlleleAligner::process_header(const AlignmentColumns& columns) {
  static const char* METHOD = "process_header( const AlignmentColumns& )";
  const char* name = input_file_name.c_str();
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 5, name, [&] {
    if (input_reader == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, "input_reader");
    // Both arrays are indexed by Role and must follow the order of that enum; role_columns is
    // filled by the same index.
    const char* role_names[ROLE_COUNT] = {columns.chr,    columns.pos,        columns.effect_allele,
                                          columns.other_allele, columns.effect,
                                          columns.odds_ratio,   columns.freq};
    const char* parameters[ROLE_COUNT] = {"chr", "pos", "effect_allele", "other_allele",
                                          "effect", "odds_ratio", "freq"};
    // The required roles are those declared before EFFECT in the enum, so a new optional role has
    // to come after it.
    for (int r = 0; r < EFFECT; ++r) {
      if (role_names[r] == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, parameters[r]);
    }
    // One column, one role: a column rewritten twice would be rewritten wrong.
    std::vector<const char*> declared;
    for (const char* role : role_names) {
      if (role != nullptr) declared.push_back(role);
    }
    declared.insert(declared.end(), columns.signed_columns.begin(), columns.signed_columns.end());
    for (size_t i = 0; i < declared.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (compare_ignore_case(declared[i], declared[j]) == 0)
          throw E(CLASS_NAME, METHOD, __LINE__, 13, declared[i], name);
      }
    }

    int length = input_reader->read_line();
    // Covers an input without a header line as well as one whose first line is empty.
    if (length < 1) throw E(CLASS_NAME, METHOD, __LINE__, 7, 1, name);
    // The line is copied before it is cut into fields in its own buffer; align writes this copy,
    // so the header names go out spelled as they were read.
    header.assign(input_reader->line, (size_t)length);
    std::vector<std::string> header_fields;
    char* cursor = input_reader->line;
    for (char* field = nullptr; (field = tokenize_next(&cursor, separator)) != nullptr;)
      header_fields.emplace_back(field);
    column_count = (int)header_fields.size();
    // Names are compared without regard to case and the first match wins when the header repeats a
    // name. A declared column that the header lacks ends the run here, before any output is
    // written by align.
    auto find = [&](const char* column) {
      for (int k = 0; k < column_count; ++k) {
        if (compare_ignore_case(header_fields[(size_t)k].c_str(), column) == 0) return k;
      }
      throw E(CLASS_NAME, METHOD, __LINE__, 8, column, name);
    };
    for (int r = 0; r < ROLE_COUNT; ++r)
      role_columns[r] = role_names[r] != nullptr ? find(role_names[r]) : -1;
    signed_columns.clear();
    for (const char* column : columns.signed_columns) signed_columns.push_back(find(column));
    // With -1, align adds the status column to the header and align_block adds a field to each
    // line; with an index, both leave the column count unchanged. The two must agree, or header
    // and lines would differ in width.
    status_column = -1;
    for (int k = 0; k < column_count; ++k) {
      if (compare_ignore_case(header_fields[(size_t)k].c_str(), STATUS_COLUMN) == 0) {
        status_column = k;
        break;
      }
    }
  });
}

void AlleleAligner::open_output_file(const char* file_name) {
  static const char* METHOD = "open_output_file( const char* )";
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    if (file_name == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw E(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    output_file_name = file_name;
    ThreadCountScope share(output_pass_threads(file_name).output);
    output_writer = open_writer(file_name, is_gzip_name(file_name), intact_files);
    // Added after the writer is open, so that a log opened later is checked against the output
    // too. The output therefore has to be opened before the log.
    intact_files.push_back(output_file_name);
  });
}

void AlleleAligner::open_log_file(const char* file_name) {
  static const char* METHOD = "open_log_file( const char* )";
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    if (file_name == nullptr) throw E(CLASS_NAME, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw E(CLASS_NAME, METHOD, __LINE__, 1, "file_name");
    log_file_name = file_name;
    log_writer = open_writer(file_name, false, intact_files);
  });
}

// Fills the caller's panel and uses no state of the aligner, so it does not depend on which files
// are open.
void AlleleAligner::load_reference(AlleleReference* reference, const char* vcf_file_name,
                                   const char* frequency_field) {
  static const char* METHOD = "load_reference( AlleleReference*, const char*, const char* )";
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 12, name_or_null(vcf_file_name),
                [&] { reference->load(vcf_file_name, frequency_field); });
}

// What a worker makes of one block of result lines: the aligned text and
// the counts, which this thread takes in file order. The buffers are kept
// from block to block, so the pass allocates nothing per line once the
// first blocks have grown them.
struct AlleleAligner::AlignedBlock {
  std::string out;               // the aligned lines
  // Has no initial value: align_block sets the counts to zero at the start of each block, because
  // the blocks are reused.
  uint64_t counts[ALLELE_STATUS_COUNT];
  uint64_t written = 0;
  // The per-line state of the worker that aligns the block.
  std::vector<char*> fields;
  std::vector<size_t> lengths;
  // The pointers lead into the line itself, `scratch`, `number_texts` or the status names, so they
  // are good for the current line and are cleared after it.
  std::vector<const char*> replaced;  // rewritten text by column; nullptr: as read
  std::vector<size_t> replaced_lengths;
  std::vector<int> rewritten;         // the columns with a replacement, to reset
  std::vector<char> number_texts;     // effect, odds ratio, frequency, signed columns
  // One each for chromosome, effect allele and other allele, which are in use together during a
  // match.
  std::string scratch[3];
};

// Aligns a block in one pass: split the line, match it, note replacements by column, then join the
// fields. The original fields stay untouched until the line is joined, so the order of the
// replacements does not matter.
void AlleleAligner::align_block(LineBlock& lines, int first_line, AlignedBlock& block,
                                const AlleleReference& reference,
                                const AlignmentSettings& settings) const {
  static const char* METHOD = "align( const AlleleReference&, const AlignmentSettings& )";
  const char* name = input_file_name.c_str();
  const size_t columns = (size_t)column_count;
  block.fields.resize(columns);
  block.lengths.resize(columns);
  block.replaced.assign(columns, nullptr);
  block.replaced_lengths.resize(columns);
  block.rewritten.clear();
  // Sized before the pointers below are taken, as a later resize could move the storage under
  // them. Effect, odds ratio and frequency take the first three buffers and the signed columns
  // follow: two signed columns make five buffers.
  block.number_texts.resize((3 + signed_columns.size()) * REWRITE_BUFFER_SIZE);
  block.out.clear();
  block.written = 0;
  for (uint64_t& count : block.counts) count = 0;
  char* const effect_text = block.number_texts.data();
  char* const odds_text = effect_text + REWRITE_BUFFER_SIZE;
  char* const freq_text = odds_text + REWRITE_BUFFER_SIZE;
  char* const signed_texts = freq_text + REWRITE_BUFFER_SIZE;
  // Two one-letter strings: the second character of each stays zero and ends the text, as just the
  // first is written below.
  char allele_texts[2][2] = {};
  char** fields = block.fields.data();
  size_t* lengths = block.lengths.data();
  std::string& out = block.out;

  // One matcher for each block, because it remembers the last chromosome and a search hint between
  // lines; the reference itself is shared and const.
  AlleleMatcher matcher(&reference, settings.palindromic_margin);
  const int chr_column = role_columns[CHR], pos_column = role_columns[POS];
  const int effect_allele_column = role_columns[EFFECT_ALLELE];
  const int other_allele_column = role_columns[OTHER_ALLELE];
  const int freq_column = role_columns[FREQ];
  auto replace = [&](int column, const char* text, size_t length) {
    // A column enters the reset list once, even if it is replaced again on the same line.
    if (block.replaced[(size_t)column] == nullptr) block.rewritten.push_back(column);
    block.replaced[(size_t)column] = text;
    block.replaced_lengths[(size_t)column] = length;
  };
  auto rewrite = [&](int column, char* buffer, size_t (*change)(const char*, size_t, char*)) {
    if (column < 0) return;
    size_t length = change(fields[column], lengths[column], buffer);
    // A length of 0 means that there is no new text, and the field goes out as it was read.
    if (length > 0) replace(column, buffer, length);
  };

  for (size_t l = 0; l < lines.size(); ++l) {
    const int line_number = first_line + (int)l;
    // Looks for an interrupt once in 4096 lines, first at index 4095, which keeps the cost away
    // from the individual line.
    if ((l & 0xFFF) == 0xFFF) check_user_interrupt();
    char* line = lines.line(l);
    const size_t length = (size_t)lines.length(l);
    if (length == 0) throw E(CLASS_NAME, METHOD, __LINE__, 9, line_number, name);
    // The arrays hold column_count entries, while the returned count may be larger; lines that are
    // too short or too long both stop the run with their line number.
    int field_count = split_fields(line, length, separator, fields, lengths, column_count);
    if (field_count < column_count)
      throw E(CLASS_NAME, METHOD, __LINE__, 10, line_number, name, field_count, column_count);
    if (field_count > column_count)
      throw E(CLASS_NAME, METHOD, __LINE__, 11, line_number, name, field_count, column_count);

    AlleleMatch match;
    const char* chr = trimmed(fields[chr_column], lengths[chr_column], &block.scratch[0]);
    uint64_t position = 0;
    // A field that is no position skips the match, and the line keeps the default status of
    // AlleleMatch, the same one an unknown chromosome gets.
    if (parse_position(fields[pos_column], &position)) {
      const char* effect_allele = trimmed(fields[effect_allele_column],
                                          lengths[effect_allele_column], &block.scratch[1]);
      const char* other_allele = trimmed(fields[other_allele_column],
                                         lengths[other_allele_column], &block.scratch[2]);
      // NAN stands for no usable frequency, whether the column is absent or its text does not
      // parse. The matcher then cannot settle a palindromic SNP and reports it as ambiguous.
      double frequency = NAN;
      if (freq_column >= 0 &&
          !parse_whole_number(fields[freq_column], lengths[freq_column], &frequency))
        frequency = NAN;
      match = matcher.match(chr, position, effect_allele, other_allele, frequency);
      if (match.complement || match.exchange) {
        // Both alleles are single bases whenever the strand is complemented.
        const char* effect_out = match.exchange ? other_allele : effect_allele;
        const char* other_out = match.exchange ? effect_allele : other_allele;
        // Exchange comes first, then the complement. For effect A and other C with both flags set,
        // the pair becomes C and A, then G and T.
        if (match.complement) {
          allele_texts[0][0] = complement_base(effect_out[0]);
          allele_texts[1][0] = complement_base(other_out[0]);
          effect_out = allele_texts[0];
          other_out = allele_texts[1];
        }
        replace(effect_allele_column, effect_out, std::strlen(effect_out));
        replace(other_allele_column, other_out, std::strlen(other_out));
      }
      // Complementing the strand alone renames the alleles but leaves the effect allele the same
      // one, so the numbers change just for an exchange.
      if (match.exchange) {
        rewrite(role_columns[EFFECT], effect_text, negate_text);
        rewrite(role_columns[ODDS_RATIO], odds_text, invert_text);
        rewrite(freq_column, freq_text, complement_frequency_text);
        for (size_t c = 0; c < signed_columns.size(); ++c)
          rewrite(signed_columns[c], signed_texts + c * REWRITE_BUFFER_SIZE, negate_text);
      }
    }
    // Counted before the drop test, so dropped lines appear in the status counts but not in
    // `written`.
    ++block.counts[(int)match.status];
    const char* status = allele_status_name(match.status);
    if (status_column >= 0) replace(status_column, status, std::strlen(status));
    if (!settings.drop[(int)match.status]) {
      for (size_t k = 0; k < columns; ++k) {
        if (k > 0) out.push_back(separator);
        if (block.replaced[k] != nullptr) out.append(block.replaced[k], block.replaced_lengths[k]);
        else out.append(fields[k], lengths[k]);
      }
      if (status_column < 0) out.append(1, separator).append(status);
      out.push_back('\n');
      ++block.written;
    }
    // Clears the replaced columns alone, which is cheaper than resetting a wide line; a pointer
    // left behind would put this line's text into the next one.
    for (int column : block.rewritten) block.replaced[(size_t)column] = nullptr;
    block.rewritten.clear();
  }
}

// The status column is appended to the header under the same condition as in align_block, and the
// header is written before the first block.
void AlleleAligner::align(const AlleleReference& reference, const AlignmentSettings& settings) {
  static const char* METHOD = "align( const AlleleReference&, const AlignmentSettings& )";
  const char* name = input_file_name.c_str();
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 5, name, [&] {
    if (input_reader == nullptr || output_writer == nullptr || column_count == 0)
      throw E(CLASS_NAME, METHOD, __LINE__, 0, "input_reader");
    std::string head = header;
    if (status_column < 0) head.append(1, separator).append(STATUS_COLUMN);
    head.push_back('\n');
    output_writer->put(head.data(), head.size());

    ThreadCountScope share(output_pass_threads(is_gzip_writer(output_writer) ? 1 : 0).pass);
    const uint64_t last_line = read_line_blocks<AlignedBlock>(
        input_reader, 1,
        [&](LineBlockSlot<AlignedBlock>& slot) {
          // Line numbers are passed on as int for the messages, so a block that would go past
          // INT32_MAX is refused before the cast.
          if (slot.first_line + slot.block.size() > INT32_MAX)
            throw E(CLASS_NAME, METHOD, __LINE__, 5, name);
          align_block(slot.block, (int)slot.first_line, slot.work, reference, settings);
        },
        [&](LineBlockSlot<AlignedBlock>& slot) {
          const AlignedBlock& block = slot.work;
          output_writer->put(block.out.data(), block.out.size());
          // The members are updated here and not in align_block, so the workers need no lock for
          // them.
          for (int s = 0; s < ALLELE_STATUS_COUNT; ++s) status_counts[s] += block.counts[s];
          written_count += block.written;
        });
    line_count = last_line - 1;
  });
}

void AlleleAligner::write_log(const char* vcf_file_name, const AlleleReference& reference,
                              const AlignmentSettings& settings, const char* frequency_field) {
  static const char* METHOD = "write_log( const char*, const AlleleReference&, ... )";
  // The log is optional: without open_log_file this does nothing.
  if (log_writer == nullptr) return;
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 6, log_file_name.c_str(), [&] {
    Writer* w = log_writer;
    w->write("Input: %s\n", input_file_name.c_str());
    w->write("Reference: %s (%llu alleles indexed, %llu with a frequency from INFO/%s)\n",
             name_or_null(vcf_file_name), (unsigned long long)reference.record_count(),
             (unsigned long long)reference.frequency_count(), frequency_field);
    w->write("Output: %s\n", output_file_name.c_str());
    w->write("Palindromic margin: %g\n", settings.palindromic_margin);
    std::string dropped;
    for (int s = 0; s < ALLELE_STATUS_COUNT; ++s) {
      if (!settings.drop[s]) continue;
      if (!dropped.empty()) dropped += ", ";
      dropped += allele_status_name((AlleleStatus)s);
    }
    w->write("Dropped: %s\n", dropped.empty() ? "none" : dropped.c_str());
    w->write("Lines read: %llu\n", (unsigned long long)line_count);
    w->write("Lines written: %llu\n", (unsigned long long)written_count);
    for (int s = 0; s < ALLELE_STATUS_COUNT; ++s)
      w->write("%s: %llu\n", allele_status_name((AlleleStatus)s),
               (unsigned long long)status_counts[s]);
  });
}

// The output is closed first, so that a failure to finish it is reported before the log and input
// are dealt with; what a failure leaves open is left to the destructor.
void AlleleAligner::close_files() {
  static const char* METHOD = "close_files()";
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 4, output_file_name.c_str(),
                [&] { close_writer(&output_writer); });
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 4, log_file_name.c_str(),
                [&] { close_writer(&log_writer); });
  in_context<E>(CLASS_NAME, METHOD, __LINE__, 4, input_file_name.c_str(), [&] {
    std::unique_ptr<Reader> reader(input_reader);
    input_reader = nullptr;
    if (reader) reader->close();
  });
}
