// The script language: one command a line, PROCESS closes a file's block.
#ifndef TALVENOR_INSTRUCTIONS_SCRIPT_H
#define TALVENOR_INSTRUCTIONS_SCRIPT_H

#include <vector>

#include "descriptor.h"

// One new Descriptor per PROCESS command, in script order; the caller owns
// the list and the descriptors. Throws DescriptorException.
std::vector<Descriptor*>* process_instructions(const char* script_name, char path_separator);

#endif
