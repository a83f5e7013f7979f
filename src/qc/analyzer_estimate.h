// Line count of a gzip file for sizing the value stores. The settings'
// estimate samples the compressed bytes, whose "lines" have nothing to do
// with the text's, and is several times too small: every store then grows
// step by step through the whole file.
#ifndef TALVENOR_QC_ANALYZER_ESTIMATE_H
#define TALVENOR_QC_ANALYZER_ESTIMATE_H

// Lines per compressed byte in the first few megabytes of text, times the
// compressed size; the exact count when the sample reaches the end. 0 when
// the file cannot be read (the data pass reports that itself).
unsigned int estimate_gzip_lines(const char* file_name);

#endif
