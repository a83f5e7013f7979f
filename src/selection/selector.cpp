// Selection of independent markers: reading the markers and LD pairs,
// pruning per chromosome, and copying the kept lines.
#include "selector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "../base/platform.h"
#include "../base/statistics.h"
#include "../base/text.h"
#include "../instructions/watched_fields.h"
#include "../io/file_identity.h"
#include "../io/writer.h"
#include "../io/read_progress.h"
#include "pruning.h"

namespace {

const char* const CLASS = "Selector";

}  // namespace

Selector::~Selector() = default;

void Selector::open_gwafile(GwaFile* file) {
  static const char* const METHOD = "open_gwafile( GwaFile* )";
  if (file == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  close_gwafile();
  gwafile = file;
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 3, [&] { return gwafile_path(gwafile); },
      [&] {
        reader.reset(ReaderFactory::create_for_records(gwafile->get_descriptor()->get_full_path()));
        reader->use_separators(gwafile->get_header_separator(), gwafile->get_data_separator());
        reader->open();
      });
}

void Selector::close_gwafile() {
  static const char* const METHOD = "close_gwafile()";
  if (reader != nullptr) {
    try {
      reader->close();
    } catch (Exception& e) {
      reader.reset();
      SelectorException failure(e);
      failure.add_message(CLASS, METHOD, __LINE__, 4, gwafile_path(gwafile));
      throw failure;
    }
    reader.reset();
  }
  close_ld_file();
  chromosomes.clear();
  names.release();
  ld_pairs.clear();
  gwafile = nullptr;
  column_count = 0;
  marker_index = chr_index = pvalue_index = INT32_MIN;
}

void Selector::process_header() {
  static const char* const METHOD = "process_header()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  in_foreign_context<SelectorException>(
      CLASS, METHOD, __LINE__, 6, [&] { return gwafile_name(gwafile); },
      [&] {
        if (reader->read_line() <= 0)
          throw SelectorException(CLASS, METHOD, __LINE__, 5, 1, gwafile_name(gwafile));
        static const char* const KEYWORDS[] = {"MARKER", "CHR", "PVALUE"};
        int positions[3];
        column_count = locate_watched_columns(gwafile, reader->get_line(), KEYWORDS, positions, 3);
        marker_index = positions[0];
        chr_index = positions[1];
        pvalue_index = positions[2];
        for (int i = 0; i < 3; ++i) {
          if (positions[i] == INT32_MIN)
            throw SelectorException(CLASS, METHOD, __LINE__, 7, column_label(gwafile, KEYWORDS[i]),
                                    gwafile_name(gwafile));
        }
      });
}

void Selector::process_data() {
  static const char* const METHOD = "process_data()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 12, [&] { return gwafile_name(gwafile); },
      [&] {
        Descriptor* descriptor = gwafile->get_descriptor();
        const char* missing = text_or_null(descriptor->get_property("MISSING"));
        char separator = gwafile->get_data_separator();
        Chromosome* chromosome = nullptr;  // of the previous line: files come sorted
        const char* chromosome_name = nullptr;
        uint64_t line_number = 1;
        ReadProgress progress(reader.get());
        for (int length; (length = reader->read_line()) >= 0;) {
          ++line_number;
          if ((line_number & 0xFFFF) == 0) {
            check_user_interrupt();
            progress.update(line_number);
          }
          if (line_number > 0xFFFFFFFFull)
            throw SelectorException(CLASS, METHOD, __LINE__, 1, "line_number");
          if (length == 0)
            throw SelectorException(CLASS, METHOD, __LINE__, 11, (int)line_number,
                                    gwafile_name(gwafile));

          const int columns[] = {marker_index, chr_index, pvalue_index};
          const char* picked[3];
          int count = pick_fields(reader->get_line(), separator, columns, picked, 3);
          const char *marker = picked[0], *chr = picked[1], *pvalue = picked[2];
          if (count < column_count)
            throw SelectorException(CLASS, METHOD, __LINE__, 8, (int)line_number,
                                    gwafile_name(gwafile), count, column_count);
          if (count > column_count)
            throw SelectorException(CLASS, METHOD, __LINE__, 9, (int)line_number,
                                    gwafile_name(gwafile), count, column_count);

          if (std::strcmp(pvalue, missing) == 0) continue;
          double p;
          if (!parse_whole_number(pvalue, &p))
            throw SelectorException(CLASS, METHOD, __LINE__, 10, pvalue,
                                    column_label(gwafile, "PVALUE"), (int)line_number);
          if (std::isnan(p)) continue;

          if (chromosome == nullptr || std::strcmp(chromosome_name, chr) != 0) {
            ChromosomeMap::iterator found = chromosomes.find(chr);
            if (found == chromosomes.end())
              found = chromosomes
                          .emplace(std::string(chr), std::unique_ptr<Chromosome>(new Chromosome()))
                          .first;
            chromosome = found->second.get();
            chromosome_name = found->first.c_str();
          }
          uint32_t hash = MarkerIndex::hash_name(marker);
          if (chromosome->markers.find(marker, hash) != MarkerIndex::ABSENT)
            throw SelectorException(CLASS, METHOD, __LINE__);  // a repeated marker
          size_t marker_length = std::strlen(marker);
          const char* copy = names.copy(marker, marker_length);
          if (copy == nullptr)
            throw SelectorException(CLASS, METHOD, __LINE__, 2, (int)(marker_length + 1));
          chromosome->markers.insert(copy, hash, p, (uint32_t)line_number);
        }
      });
}

void Selector::select_markers() {
  Descriptor* descriptor = gwafile->get_descriptor();
  for (ChromosomeMap::value_type& entry : chromosomes) {
    Chromosome& chromosome = *entry.second;
    const char* chromosome_name = entry.first.c_str();
    platform_printf("%s %lu\n", chromosome_name, (unsigned long)chromosome.markers.size());
    // An empty key cannot name an LD file.
    const char* ld_file =
        chromosome_name[0] != '\0' ? descriptor->get_ld_files(chromosome_name) : nullptr;
    if (ld_file != nullptr) {
      open_ld_file(ld_file);
      process_ld_header();
      process_ld_data(chromosome.markers);
      close_ld_file();
      chromosome.kept_count = prune_markers(chromosome.markers, ld_pairs, chromosome.kept);
      ld_pairs.clear();
    } else {
      chromosome.kept.clear();
      chromosome.kept_count = chromosome.markers.size();
    }
    platform_printf("%s %lu\n", chromosome_name, (unsigned long)chromosome.kept_count);
  }
}

void Selector::open_ld_file(const char* file_name) {
  static const char* const METHOD = "open_ld_file( const char* )";
  if (file_name == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "file_name");
  close_ld_file();
  ld_file_name = file_name;
  try {
    ld_reader.reset(ReaderFactory::create_for_records(file_name));
    if (gwafile != nullptr)
      ld_reader->use_separators(gwafile->get_ld_file_header_separator(),
                                gwafile->get_ld_file_data_separator());
    ld_reader->open();
  } catch (Exception& e) {
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 3, file_name);
    throw failure;
  }
}

void Selector::close_ld_file() {
  static const char* const METHOD = "close_ld_file()";
  if (ld_reader == nullptr) return;
  try {
    ld_reader->close();
  } catch (Exception& e) {
    ld_reader.reset();
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 4, text_or_null(ld_file_name));
    throw failure;
  }
  ld_reader.reset();
}

void Selector::process_ld_header() {
  static const char* const METHOD = "process_ld_header()";
  if (ld_reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "ld_file");
  in_foreign_context<SelectorException>(
      CLASS, METHOD, __LINE__, 6, [&] { return text_or_null(ld_file_name); },
      [&] {
        Descriptor* descriptor = gwafile->get_descriptor();
        const char* marker1 = descriptor->get_property("LD_MARKER1");
        const char* marker2 = descriptor->get_property("LD_MARKER2");
        const char* value = descriptor->get_property("LD_VALUE");
        ld_marker1_index = ld_marker2_index = ld_value_index = INT32_MIN;
        if (marker1 == nullptr || marker2 == nullptr || value == nullptr) {
          // Without a header the layout is fixed, and the first line is data: it
          // was only taken for a header by the separator detection.
          ld_has_header = false;
          if (gwafile->get_ld_file_header_separator() != gwafile->get_ld_file_data_separator())
            throw SelectorException(CLASS, METHOD, __LINE__);
          ld_column_count = 3;
          ld_marker1_index = 0;
          ld_marker2_index = 1;
          ld_value_index = 2;
          return;
        }
        ld_has_header = true;
        if (ld_reader->read_line() <= 0)
          throw SelectorException(CLASS, METHOD, __LINE__, 5, 1, ld_file_name);
        bool case_sensitive = gwafile->is_case_sensitive();
        char separator = gwafile->get_ld_file_header_separator();
        char* cursor = ld_reader->get_line();
        int count = 0;
        for (char* field; (field = tokenize_next(&cursor, separator)) != nullptr; ++count) {
          if ((case_sensitive ? std::strcmp(field, marker1)
                              : compare_ignore_case(field, marker1)) == 0)
            ld_marker1_index = count;
          if ((case_sensitive ? std::strcmp(field, marker2)
                              : compare_ignore_case(field, marker2)) == 0)
            ld_marker2_index = count;
          if ((case_sensitive ? std::strcmp(field, value) : compare_ignore_case(field, value)) == 0)
            ld_value_index = count;
        }
        ld_column_count = count;
        if (ld_marker1_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, marker1, ld_file_name);
        if (ld_marker2_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, marker2, ld_file_name);
        if (ld_value_index == INT32_MIN)
          throw SelectorException(CLASS, METHOD, __LINE__, 7, value, ld_file_name);
      });
}

void Selector::process_ld_data(MarkerIndex& markers) {
  static const char* const METHOD = "process_ld_data()";
  if (ld_reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "ld_file");
  in_context<SelectorException>(
      CLASS, METHOD, __LINE__, 12, [&] { return text_or_null(ld_file_name); },
      [&] {
        Descriptor* descriptor = gwafile->get_descriptor();
        std::vector<double>* thresholds = descriptor->get_threshold("LD");
        if (thresholds == nullptr || thresholds->empty())
          throw SelectorException(CLASS, METHOD, __LINE__, 0, "LD");
        double threshold = (*thresholds)[0];
        const char* value_label = descriptor->get_property("LD_VALUE");
        if (!ld_has_header || value_label == nullptr) value_label = "LD_VALUE";
        char separator = gwafile->get_ld_file_data_separator();
        uint64_t line_number = ld_has_header ? 1 : 0;
        ReadProgress progress(ld_reader.get());
        for (int length; (length = ld_reader->read_line()) >= 0;) {
          ++line_number;
          if ((line_number & 0xFFFF) == 0) {
            check_user_interrupt();
            progress.update(line_number);
          }
          if (length == 0)
            throw SelectorException(CLASS, METHOD, __LINE__, 11, (int)line_number, ld_file_name);
          const int columns[] = {ld_marker1_index, ld_marker2_index, ld_value_index};
          const char* picked[3];
          int count = pick_fields(ld_reader->get_line(), separator, columns, picked, 3);
          const char *marker1 = picked[0], *marker2 = picked[1], *value = picked[2];
          if (count < ld_column_count)
            throw SelectorException(CLASS, METHOD, __LINE__, 8, (int)line_number, ld_file_name,
                                    count, ld_column_count);
          double ld;
          if (!parse_whole_number(value, &ld))
            throw SelectorException(CLASS, METHOD, __LINE__, 10, value, value_label,
                                    (int)line_number);
          if (std::isnan(ld) || definitely_less(ld, threshold)) continue;
          uint32_t first = markers.find(marker1, MarkerIndex::hash_name(marker1));
          if (first == MarkerIndex::ABSENT) continue;
          uint32_t second = markers.find(marker2, MarkerIndex::hash_name(marker2));
          if (second == MarkerIndex::ABSENT) continue;
          ld_pairs.push_back(first);
          ld_pairs.push_back(second);
        }
      });
}

void Selector::independize() {
  static const char* const METHOD = "independize()";
  if (reader == nullptr) throw SelectorException(CLASS, METHOD, __LINE__, 0, "gwafile");
  char* output_name = nullptr;
  try {
    Descriptor* descriptor = gwafile->get_descriptor();
    if (make_file_name(&output_name, descriptor->get_property("PREFIX"), descriptor->get_name(),
                       nullptr, true) == nullptr)
      throw SelectorException(CLASS, METHOD, __LINE__);

    // The lines to copy, by number: exactly the lines that were selected.
    std::vector<uint32_t> lines;
    for (ChromosomeMap::value_type& entry : chromosomes) {
      const Chromosome& chromosome = *entry.second;
      for (size_t i = 0; i < chromosome.markers.size(); ++i)
        if (chromosome.kept.empty() || chromosome.kept[i])
          lines.push_back(chromosome.markers[i].line);
    }
    std::sort(lines.begin(), lines.end());
    // Writing over the input or an LD file would destroy the user's data.
    bool overwrites = names_same_file(output_name, gwafile_path(gwafile));
    for (const Descriptor::TextMap::value_type& ld : descriptor->get_ld_files_map())
      overwrites = overwrites || names_same_file(output_name, ld.second.c_str());
    if (overwrites) throw SelectorException(CLASS, METHOD, __LINE__, 1, "PREFIX");

    // The output is compressed when its name says so: a name kept from a
    // gzip input must not hold plain text.
    std::unique_ptr<Writer> writer(WriterFactory::create_for_name(output_name));
    writer->open();
    reader->reset();
    int length = reader->read_line();
    if (length <= 0) throw SelectorException(CLASS, METHOD, __LINE__, 5, 1, gwafile_name(gwafile));
    writer->put(reader->get_line(), (size_t)length);
    writer->put("\n", 1);

    char separator = gwafile->get_data_separator();
    size_t next = 0;
    uint64_t line_number = 1;
    ReadProgress progress(reader.get());
    while ((length = reader->read_line()) >= 0) {
      ++line_number;
      if ((line_number & 0xFFFF) == 0) {
        check_user_interrupt();
        progress.update(line_number);
      }
      if (length == 0) {
        writer->close();
        throw SelectorException(CLASS, METHOD, __LINE__, 11, (int)line_number,
                                gwafile_name(gwafile));
      }
      if (next == lines.size() || lines[next] != line_number) continue;
      ++next;
      const char* line = reader->get_line();
      int count = count_fields(line, separator);
      if (count < column_count)
        throw SelectorException(CLASS, METHOD, __LINE__, 8, (int)line_number, gwafile_name(gwafile),
                                count, column_count);
      if (count > column_count)
        throw SelectorException(CLASS, METHOD, __LINE__, 9, (int)line_number, gwafile_name(gwafile),
                                count, column_count);
      writer->put(line, (size_t)length);
      writer->put("\n", 1);
    }
    writer->close();
    std::free(output_name);
  } catch (SelectorException& e) {
    std::free(output_name);
    e.add_message(CLASS, METHOD, __LINE__, 12, gwafile_name(gwafile));
    throw;
  } catch (Exception& e) {
    std::free(output_name);
    SelectorException failure(e);
    failure.add_message(CLASS, METHOD, __LINE__, 12, gwafile_name(gwafile));
    throw failure;
  } catch (...) {
    std::free(output_name);
    throw;
  }
}
