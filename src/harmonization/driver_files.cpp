// The file steps both harmonizers share, instantiated once per harmonizer.
#include "driver_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../base/text.h"

namespace harmonization {

// Each step has its own try block, so a failing close does not keep the later ones from running
// and no exception leaves the destructor. The deletes further down cover writers that a failed
// close may have left behind; on null pointers they do nothing.
template <class E>
DriverFiles<E>::~DriverFiles() {
  // Failure path: flush what was written, release everything, say nothing.
  try { close_log_file(); } catch (...) {}
  try { close_output_file(); } catch (...) {}
  try {
    std::unique_ptr<Reader> reader(input_reader);
    // Cleared before close() so that a throw leaves the reader to the unique_ptr alone and the
    // delete below finds nullptr.
    input_reader = nullptr;
    if (reader) reader->close();
  } catch (...) {}
  try { close_panel("~DriverFiles()"); } catch (...) {}
  delete log_writer;
  delete output_writer;
  delete input_reader;
  delete vcf_reader;
  std::free(input_file_name);
  std::free(header);
  std::free(log_file_name);
  std::free(output_file_name);
  std::free(vcf_file_name);
  std::free(fields);
  std::free(vcf_fields);
  chromosomes.release();
}

template <class E>
void DriverFiles<E>::open_output_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_output_file( const char*, bool )";
  in_context<E>(class_name, METHOD, __LINE__, 3, name_or_null(file_name), [&] {
    // A result file still open is finished first, so the object holds one writer at a time.
    if (output_writer != nullptr) close_output_file();
    take_text<E>(&output_file_name, file_name, "file_name", class_name, METHOD);
    // the result and its log, gzip alike
    ThreadCountScope share(output_pass_threads(gzip ? 2 : 0, 0).output);
    // The writer has to be created while share is alive, since the thread count is set for that
    // scope only.
    output_writer = open_writer(output_file_name, gzip, intact_files);
  });
}

template <class E>
void DriverFiles<E>::close_output_file() {
  // The name moves out of the member first: the object is reset even if closing throws, while the
  // text stays alive for the error message and is freed on either path.
  std::unique_ptr<char, FreeDeleter> name(output_file_name);
  output_file_name = nullptr;
  in_context<E>(class_name, "close_output_file()", __LINE__, 4, name_or_null(name.get()),
                [&] { close_writer(&output_writer); });
}

template <class E>
void DriverFiles<E>::open_log_file(const char* file_name, bool gzip) {
  static const char* METHOD = "open_log_file( const char*, bool )";
  try {
    // An open log is closed before the new name is checked, so a null or empty name still ends the
    // old log.
    if (log_writer != nullptr) close_log_file();
    if (file_name == nullptr) throw E(class_name, METHOD, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw E(class_name, METHOD, __LINE__, 1, "file_name");
    // If an earlier open_writer() threw, log_writer stayed null but the name was kept; no close
    // has dropped it, so it is freed here.
    std::free(log_file_name);
    log_file_name = nullptr;
    if (make_file_name(&log_file_name, nullptr, file_name, gzip ? ".log.gz" : ".log", true) ==
        nullptr)
      throw E(class_name, METHOD, __LINE__, 18);
    ThreadCountScope share(output_pass_threads(gzip ? 2 : 0, 1).output);
    log_writer = open_writer(log_file_name, gzip, intact_files);
  } catch (Exception& e) {
    // The message names the log file once its name has been built, and the caller's text before
    // that.
    E wrapped(e);
    wrapped.add_message(class_name, METHOD, __LINE__, 3,
                        name_or_null(log_file_name != nullptr ? log_file_name : file_name));
    throw wrapped;
  }
}

template <class E>
void DriverFiles<E>::close_log_file() {
  std::unique_ptr<char, FreeDeleter> name(log_file_name);
  log_file_name = nullptr;
  in_context<E>(class_name, "close_log_file()", __LINE__, 4, name_or_null(name.get()),
                [&] { close_writer(&log_writer); });
}

// Expects no input reader to be open, because the pointer is overwritten without a close. The
// reader is stored before open(), so the destructor still disposes of it if opening fails.
template <class E>
void DriverFiles<E>::open_input_reader() {
  keep_intact(input_file_name);
  input_reader = ReaderFactory::create_for_records(input_file_name);
  input_reader->use_separators(separator, separator);
  input_reader->open();
}

// Finds the wanted columns by name, ignoring case, and sets column_count, which start_pass() and
// split_line() rely on. The caller must preset each column to a negative number, as that is how a
// missing one is recognised. For the header "SNP CHR POS" and the names CHR and POS the columns
// become 1 and 2, and column_count 3. If a header name occurs twice, the later column wins.
template <class E>
void DriverFiles<E>::read_header_columns(const char* method, const char* const* names,
                                         int* const* columns, int count,
                                         const int* check_order) {
  int length = input_reader->read_line();
  // Covers both an empty first line and a file with no line at all.
  if (length < 1) throw E(class_name, method, __LINE__, 16, 1, input_file_name);
  std::free(header);
  // The copy is taken before the line is split into fields, so header keeps the full text.
  header = copy_text(input_reader->line);
  if (header == nullptr) throw E(class_name, method, __LINE__, 2, length + 1);
  char* cursor = input_reader->line;
  char* field = nullptr;
  int k = 0;
  while ((field = tokenize_next(&cursor, separator)) != nullptr) {
    for (int i = 0; i < count; ++i) {
      if (compare_ignore_case(field, names[i]) == 0) {
        *columns[i] = k;
        break;
      }
    }
    ++k;
  }
  column_count = k;
  // check_order holds indexes into names and decides which column is reported when several are
  // missing: with 1, 0 and both absent, the error names names[1].
  for (int i = 0; i < count; ++i) {
    int c = check_order[i];
    if (*columns[c] < 0)
      throw E(class_name, method, __LINE__, 17, name_or_null(names[c]), input_file_name);
  }
}

// Needs column_count from read_header_columns(). It can be called once per pass, since the earlier
// field array is freed and the buffers replaced.
template <class E>
void DriverFiles<E>::start_pass(const char* method, PassBuffers* buffers) {
  const size_t count = (size_t)column_count;
  std::free(fields);
  fields = (char**)std::malloc(count * sizeof(char*));
  if (fields == nullptr) throw E(class_name, method, __LINE__, 2, (int)(count * sizeof(char*)));
  buffers->out_space.reset((char*)std::malloc(PassBuffers::OUTPUT_BUFFER_SIZE));
  buffers->log_space.reset((char*)std::malloc(PassBuffers::OUTPUT_BUFFER_SIZE));
  if (!buffers->out_space || !buffers->log_space)
    throw E(class_name, method, __LINE__, 2, (int)PassBuffers::OUTPUT_BUFFER_SIZE);
}

template <class E>
void DriverFiles<E>::open_panel(const char* method, const char* file_name) {
  in_context<E>(class_name, method, __LINE__, 3, name_or_null(file_name), [&] {
    // Checked before the open panel is touched: a null or empty name leaves the current one in
    // use.
    if (file_name == nullptr) throw E(class_name, method, __LINE__, 0, "file_name");
    if (*file_name == '\0') throw E(class_name, method, __LINE__, 1, "file_name");
    if (vcf_reader != nullptr) close_panel(method);
    take_text<E>(&vcf_file_name, file_name, "file_name", class_name, method);
    vcf_reader = ReaderFactory::create_for_records(vcf_file_name);
    vcf_reader->open();
  });
}

template <class E>
void DriverFiles<E>::close_panel(const char* method) {
  // Clears the name, both counts and the reader before closing, so the next panel's header starts
  // from zero and a repeated call finds nothing to close.
  std::unique_ptr<char, FreeDeleter> name(vcf_file_name);
  vcf_file_name = nullptr;
  vcf_line_count = 0;
  vcf_column_count = 0;
  in_context<E>(class_name, method, __LINE__, 4, name_or_null(name.get()), [&] {
    std::unique_ptr<Reader> reader(vcf_reader);
    vcf_reader = nullptr;
    if (reader) reader->close();
  });
}

template <class E>
void DriverFiles<E>::check_panel_header(const char* method) {
  // Running without a panel is allowed; there is then no header to check.
  if (vcf_reader == nullptr) return;
  in_context<E>(class_name, method, __LINE__, 5, name_or_null(vcf_file_name), [&] {
    validate_vcf_header<E>(vcf_reader, &vcf_line_count, &vcf_column_count, class_name, method);
  });
}

// Results go into work and the members are only read, so workers that each have their own LineWork
// can share one object. The arrays in work need at least column_count slots. A line must have
// exactly as many fields as the header: with 5 columns, 4 fields raise error 14 and 6 raise error
// 15.
template <class E>
void DriverFiles<E>::split_line(const char* method, LineWork& work, int line_number, char* line,
                                int length) {
  if (length == 0) throw E(class_name, method, __LINE__, 21, line_number, input_file_name);
  int field_count = split_fields(line, (size_t)length, separator, work.fields.data(),
                                 work.lengths.data(), column_count);
  if (field_count < column_count)
    throw E(class_name, method, __LINE__, 14, line_number, input_file_name, field_count,
            column_count);
  if (field_count > column_count)
    throw E(class_name, method, __LINE__, 15, line_number, input_file_name, field_count,
            column_count);
}

// Remembers the last chromosome found, so a run of lines on it costs one text comparison each. The
// memory is not tied to index, so one LineWork must stay with one index.
ChromosomeVariants* LineWork::variants_of(const ChromosomeIndex& index, const char* chromosome,
                                          const char** panel_name) {
  // The cached name is the input's own text of an earlier line.
  // compared inline: the library's wide compare of short texts stalled the
  // workers of a threaded pass
  if (last_chromosome != nullptr && same_text(last_chromosome, chromosome)) {
    *panel_name = last_panel_name;
    return last_variants;
  }
  ChromosomeVariants* variants = index.lookup_spelled(chromosome, panel_name);
  // A miss leaves the remembered chromosome and its hint as they were.
  if (variants == nullptr) return nullptr;
  // Copies the name because the caller's text belongs to the current line; last_chromosome is
  // taken again afterwards, as assign() may move the string's buffer.
  last_names.assign(chromosome);
  last_chromosome = last_names.c_str();
  last_panel_name = *panel_name;
  last_variants = variants;
  // The hint belonged to the previous chromosome's variants.
  hint = 0;
  return variants;
}

// Gives texts such as "1:12345:SNP"; a type other than 'S' is written as INDEL. The fallback
// prints chr with %s, so chr must be zero-terminated despite its length parameter, and size must
// be above 0.
size_t matched_identifier(char* buffer, size_t size, const char* chr, size_t chr_length,
                          const ReferenceVariant& variant) {
  const char* type_text = variant.type == 'S' ? "SNP" : "INDEL";
  size_t length = format_identifier(buffer, size, chr, chr_length, variant.position, type_text);
  if (length == 0) {
    std::snprintf(buffer, size, "%s:%lu:%s", chr, (unsigned long)variant.position, type_text);
    // snprintf() returns the length the full text would have had; strlen() gives what actually
    // fits in the buffer.
    length = std::strlen(buffer);
  }
  return length;
}

// The member definitions are in this source file, so each exception type needs its line here;
// using DriverFiles with another one would fail at link time.
template class DriverFiles<HarmonizerException>;
template class DriverFiles<Harmonizer2Exception>;

}  // namespace harmonization
