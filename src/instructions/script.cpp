// The script language: reading commands into descriptors.
#include "script.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "../base/text.h"
#include "../io/reader.h"

namespace {

// Reads a script line by line, cuts each line into tokens and applies it to one running
// Descriptor. PROCESS builds a new descriptor from that running one and appends it to the result.
// The running descriptor is not reset afterwards, so settings stay in force for later PROCESS
// commands until another command changes them. Failures that derive from Exception leave as a
// DescriptorException naming the script, after the descriptors built so far are deleted.
const char* const CLASS_NAME = "Descriptor";
const char* const METHOD = "vector<Descriptor*>* process_instructions( const char*, char )";
const int SCRIPT_BUFFER_SIZE = 16777216;
const int MAX_TOKENS = 4096;  // tokens of one line the parser looks at

const char* const COLUMN_KEYWORDS[] = {
    "MARKER", "ALLELE1", "ALLELE2", "CHR", "POSITION", "STRAND", "PVALUE", "EFFECT", "STDERR",
    "FREQLABEL", "HWE_PVAL", "CALLRATE", "N", "IMPUTED", "USED_FOR_IMP", "IMP_QUALITY",
    "AVPOSTPROB"};
const char* const PROPERTY_KEYWORDS[] = {"REGION_NAME", "REGION_CHR", "REGION_START",
                                         "REGION_END", "MAP_MARKER", "MAP_CHR", "MAP_POSITION"};

// Commands that set one column (and maybe its thresholds).
// LOG10_PVALUE has no default column: a script that never names one reads
// as it always did.
const char* const PLAIN_COLUMN_COMMANDS[] = {"MARKER", "CHR", "POSITION", "STRAND", "EFFECT",
                                             "N", "IMPUTED", "USED_FOR_IMP", "AVPOSTPROB",
                                             "LOG10_PVALUE"};
const char* const THRESHOLD_COLUMN_COMMANDS[] = {"PVALUE", "STDERR", "FREQLABEL", "HWE_PVAL",
                                                 "CALLRATE", "IMP_QUALITY"};
const char* const THRESHOLD_COMMANDS[] = {"MAF", "IMP", "HQ_SNP", "REGIONS_DEVIATION"};
const char* const PLAIN_PROPERTY_COMMANDS[] = {"BOXPLOTWIDTH", "MISSING", "PREFIX",
                                               "REGIONS_FILE", "REGION_NAME", "REGION_CHR",
                                               "REGION_START", "REGION_END", "MAP_FILE",
                                               "MAP_MARKER", "MAP_CHR", "MAP_POSITION",
                                               "REFERENCE"};
const char* const SEPARATOR_COMMANDS[] = {"SEPARATOR", "REGIONS_FILE_SEPARATOR",
                                          "MAP_FILE_SEPARATOR", "LD_FILE_SEPARATOR"};

// N is deduced from the table, so a keyword can be added without touching a count. The match is
// case-sensitive: maf is not the command MAF, although values such as on are compared without
// case.
template <size_t N>
bool is_one_of(const char* command, const char* const (&keywords)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(command, keywords[i]) == 0) return true;
  return false;
}

bool same(const char* a, const char* b) { return compare_ignore_case(a, b) == 0; }

[[noreturn]] void unsupported(const char* value, const char* command) {
  // __LINE__ is the same for every caller, so the value and the command are what identify the
  // faulty script line.
  throw DescriptorException(CLASS_NAME, METHOD, __LINE__, 15, value, command);
}

// ON/1 -> "ON", OFF/0 -> "OFF"
void set_switch(Descriptor& current, const char* keyword, const char* value, const char* command) {
  // Stores one fixed spelling whatever the script used, so on, On and 1 all become ON.
  if (same(value, "ON") || std::strcmp(value, "1") == 0)
    current.add_property(keyword, "ON");
  else if (same(value, "OFF") || std::strcmp(value, "0") == 0)
    current.add_property(keyword, "OFF");
  else
    unsupported(value, command);
}

bool is_number(const char* text) {
  // Without this test empty text would pass, since strtod stops at once on the terminator.
  if (text[0] == '\0') return false;
  char* end = nullptr;
  std::strtod(text, &end);
  // The whole text has to be consumed: 1.05 passes, 1.05x does not.
  return end != nullptr && *end == '\0';
}

// Replaces the keyword's thresholds with tokens[from..] up to a "#" token;
// an empty list leaves the existing ones.
void set_thresholds(Descriptor& current, const char* keyword, char** tokens, int count, int from) {
  // For MAF 0.01 0.05 # note, from is 1 and end becomes 3, so two levels are stored.
  int end = from;
  while (end < count && tokens[end][0] != '#') ++end;
  if (end == from) return;
  // Adding appends, so the old levels have to go first or a second MAF line would leave four.
  current.remove_threshold(keyword);
  for (int i = from; i < end; ++i) current.add_threshold(keyword, tokens[i]);
}

// Fills only what is absent, so LD_MARKER and LD_VALUE can come in either order without undoing
// each other. After either one, all three properties exist.
void set_ld_defaults(Descriptor& current) {
  const char* keywords[] = {"LD_MARKER1", "LD_MARKER2", "LD_VALUE"};
  for (const char* keyword : keywords)
    if (current.get_property(keyword) == nullptr) current.add_property(keyword, keyword);
}

// Needs at least one token. A command with too few arguments is skipped and changes nothing. The
// threshold lists, the ORDER list and the PROCESS abbreviation treat a token starting with # as a
// comment.
void apply_command(Descriptor& current, char** tokens, int count, char separator,
                   std::vector<Descriptor*>& result) {
  const char* command = tokens[0];
  const char* first = count > 1 ? tokens[1] : nullptr;
  const char* second = count > 2 ? tokens[2] : nullptr;

  if (is_one_of(command, PLAIN_COLUMN_COMMANDS)) {
    if (first != nullptr) current.add_column(command, first);
  } else if (is_one_of(command, THRESHOLD_COLUMN_COMMANDS)) {
    if (first == nullptr) return;
    current.add_column(command, first);
    // Levels start at token 2, after the column name: PVALUE p 0.05 0.01 sets column p and two
    // levels. PVALUE p alone keeps the earlier levels.
    set_thresholds(current, command, tokens, count, 2);
  } else if (std::strcmp(command, "ALLELE") == 0) {
    if (second == nullptr) return;
    current.add_column("ALLELE1", first);
    current.add_column("ALLELE2", second);
  } else if (is_one_of(command, THRESHOLD_COMMANDS)) {
    set_thresholds(current, command, tokens, count, 1);
  } else if (std::strcmp(command, "LD") == 0) {
    if (first == nullptr) return;
    // Keeps LD at one level when the command is repeated; check_ld_threshold rejects more.
    current.remove_threshold("LD");
    current.add_threshold("LD", first);
  } else if (std::strcmp(command, "ANALYZE") == 0 || std::strcmp(command, "OUTFILE") == 0) {
    // accepted for old scripts; no effect
  } else if (is_one_of(command, PLAIN_PROPERTY_COMMANDS)) {
    if (first != nullptr) current.add_property(command, first);
  } else if (std::strcmp(command, "CASESENSITIVE") == 0 ||
             std::strcmp(command, "REGIONS_APPEND") == 0) {
    if (first != nullptr) set_switch(current, command, first, command);
  } else if (std::strcmp(command, "GC") == 0 || std::strcmp(command, "GENOMICCONTROL") == 0) {
    if (first == nullptr) return;
    // Here 1 is not a switch as it is for ORDER. It is stored as a number, which
    // check_genomiccontrol later reads as lambda 1.
    if (same(first, "ON"))
      current.add_property("GENOMICCONTROL", "ON");
    else if (same(first, "OFF"))
      current.add_property("GENOMICCONTROL", "OFF");
    else if (is_number(first))
      current.add_property("GENOMICCONTROL", first);
    else
      unsupported(first, "GENOMICCONTROL");
  } else if (std::strcmp(command, "ORDER") == 0) {
    if (first == nullptr) return;
    if (same(first, "ON") || std::strcmp(first, "1") == 0) {
      current.add_property("ORDER", "ON");
      // Each ORDER ON replaces the earlier list. Without names after it the list stays empty.
      current.remove_reordered_columns();
      for (int i = 2; i < count && tokens[i][0] != '#'; ++i) current.add_reordered_column(tokens[i]);
    } else if (same(first, "OFF") || std::strcmp(first, "0") == 0) {
      current.add_property("ORDER", "OFF");
      current.remove_reordered_columns();
    } else {
      unsupported(first, command);
    }
  } else if (is_one_of(command, SEPARATOR_COMMANDS)) {
    if (first == nullptr) return;
    // Aliases are folded into one spelling that GwaFile::decode_separator understands.
    if (same(first, "COMMA") || same(first, "COMMAS"))
      current.add_property(command, "COMMA");
    else if (same(first, "SEMICOLON"))
      current.add_property(command, "SEMICOLON");
    else if (same(first, "TAB") || same(first, "TABULATION"))
      current.add_property(command, "TABULATION");
    else if (same(first, "WHITESPACE"))
      current.add_property(command, "WHITESPACE");
    else
      unsupported(first, command);
  } else if (std::strcmp(command, "VERBOSITY") == 0) {
    if (first == nullptr) return;
    // The digits are levels, not a switch: 1 means LOW and 2 means HIGH.
    if (same(first, "LOW") || std::strcmp(first, "1") == 0)
      current.add_property("VERBOSITY", "LOW");
    else if (same(first, "HIGH") || std::strcmp(first, "2") == 0)
      current.add_property("VERBOSITY", "HIGH");
    else
      unsupported(first, command);
  } else if (std::strcmp(command, "RENAME") == 0) {
    if (second != nullptr) current.add_new_column_name(first, second);
  } else if (std::strcmp(command, "LD_FILE") == 0) {
    if (second != nullptr) current.add_ld_file(first, second);
  } else if (std::strcmp(command, "LD_MARKER") == 0) {
    if (second == nullptr) return;
    set_ld_defaults(current);
    current.add_property("LD_MARKER1", first);
    current.add_property("LD_MARKER2", second);
  } else if (std::strcmp(command, "LD_VALUE") == 0) {
    if (first == nullptr) return;
    set_ld_defaults(current);
    current.add_property("LD_VALUE", first);
  } else if (std::strcmp(command, "PROCESS") == 0) {
    if (first == nullptr) return;
    // The unique_ptr holds the new descriptor until the list has it. Releasing it before push_back
    // would leak it if the list could not grow.
    std::unique_ptr<Descriptor> descriptor(new Descriptor(first, current, separator));
    if (second != nullptr && second[0] != '#') descriptor->set_abbreviation(second);
    result.push_back(descriptor.get());
    descriptor.release();
  }
  // anything else (comments, unknown commands) is ignored
}

// Splits at runs of spaces and tabs; returns the number of tokens.
int split_line(char* line, char** tokens) {
  // Cuts the line in place, so the tokens point into it and last only as long as its contents. A
  // line with MAF, a tab, 0.01, two spaces and 0.05 gives 3 tokens.
  int count = 0;
  char* p = line;
  while (*p != '\0' && count < MAX_TOKENS) {
    while (*p == ' ' || *p == '\t') ++p;
    // Trailing blanks end here, without an empty last token.
    if (*p == '\0') break;
    tokens[count++] = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    // Steps on only when a blank was replaced. At the terminator p has to stay, or the loop would
    // read past the line.
    if (*p != '\0') *p++ = '\0';
  }
  return count;
}

}  // namespace

std::vector<Descriptor*>* process_instructions(const char* script_name, char path_separator) {
  if (script_name == nullptr)
    throw DescriptorException(CLASS_NAME, METHOD, __LINE__, 0, "script_name");
  if (script_name[0] == '\0')
    throw DescriptorException(CLASS_NAME, METHOD, __LINE__, 1, "script_name");

  std::unique_ptr<std::vector<Descriptor*>> result(new std::vector<Descriptor*>());
  try {
    Descriptor current;
    // Each keyword starts as its own column name, so a file whose header says MARKER needs no
    // MARKER command.
    for (const char* keyword : COLUMN_KEYWORDS) current.add_column(keyword, keyword);
    for (const char* keyword : PROPERTY_KEYWORDS) current.add_property(keyword, keyword);

    TextReader reader(SCRIPT_BUFFER_SIZE);
    reader.set_file_name(script_name);
    reader.open();
    std::unique_ptr<char*[]> tokens(new char*[MAX_TOKENS]);
    // A negative result ends the script. Blank lines give no tokens and are skipped.
    while (reader.read_line() >= 0) {
      int count = split_line(reader.line, tokens.get());
      if (count > 0) apply_command(current, tokens.get(), count, path_separator, *result);
    }
    reader.close();
  } catch (Exception& e) {
    // The unique_ptr frees only the list. The descriptors are raw pointers in it and have to be
    // deleted one by one.
    for (Descriptor* descriptor : *result) delete descriptor;
    DescriptorException wrapped(e);
    wrapped.add_message(CLASS_NAME, METHOD, __LINE__, 14, script_name);
    throw wrapped;
  } catch (...) {
    // Exceptions of other types, such as std::bad_alloc, need the same cleanup but go on
    // unchanged.
    for (Descriptor* descriptor : *result) delete descriptor;
    throw;
  }
  return result.release();
}
