// Kept equal to the Version field of DESCRIPTION (a test checks it).
#ifndef TALVENOR_BASE_VERSION_H
#define TALVENOR_BASE_VERSION_H
#define TALVENOR_VERSION "0.1.0"
// Banner of the text and HTML reports.
#define TALVENOR_BANNER "Talvenor " TALVENOR_VERSION
#endif
