#include "block_tasks.h"

void run_block_tasks(int parts, const std::function<void(int)>& task) {
  for (int part = 0; part < parts; ++part) task(part);
}
