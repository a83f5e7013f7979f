// Independent per-block work spread over the workers of a pool.
#ifndef TALVENOR_IO_BLOCK_TASKS_H
#define TALVENOR_IO_BLOCK_TASKS_H

#include <functional>

class ThreadPool;

// Runs task(part) for part in 0 .. parts - 1 and returns when all are done:
// part 0 on the caller, the others on the pool's workers (all on the caller
// without a pool). The tasks must not throw. Called from a worker of the
// same pool, it needs parts - 1 other workers at most.
void run_block_tasks(ThreadPool* pool, int parts, const std::function<void(int)>& task);

#endif
