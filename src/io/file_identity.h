// Whether two paths name one file: an output opened for writing over a file
// that is still to be read would empty it first.
#ifndef TALVENOR_IO_FILE_IDENTITY_H
#define TALVENOR_IO_FILE_IDENTITY_H

// True when both paths are equal, or both name one existing file (the same
// device and inode: "./a.txt", "dir/../a.txt" and links to it). Absent paths
// name nothing.
bool names_same_file(const char* a, const char* b);

#endif
