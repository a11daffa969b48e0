#include "ZIZEZUderar/loading/GenerationWorker.h"

namespace zizezuderar {

GenerationWorker::GenerationWorker() : thread_([this] { drain(); }) {}

GenerationWorker::~GenerationWorker() {
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void GenerationWorker::enqueue(std::function<void()> work) {
  {
    std::lock_guard guard(lock_);
    queue_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void GenerationWorker::drain() {
  while (true) {
    std::function<void()> work;
    {
      std::unique_lock guard(lock_);
      wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
  }
}

}  // namespace zizezuderar
