// Independent per-block work spread over threads.
#ifndef TALVENOR_IO_BLOCK_TASKS_H
#define TALVENOR_IO_BLOCK_TASKS_H

#include <functional>

// Runs task(part) for part in 0 .. parts - 1 and returns when all are done.
void run_block_tasks(int parts, const std::function<void(int)>& task);

#endif
