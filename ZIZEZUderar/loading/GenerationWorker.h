// GenerationWorker: one serial queue of work for one generation loop.
//
// The worker owns a thread that runs the jobs handed to run() one after
// another, never overlapping, in the order they were handed in; run() waits
// for its job and returns the job's result (or rethrows what it threw).
// Workers are not shared between generations: two generations have two
// workers. Destroying a worker finishes the queued jobs and joins its
// thread; run() must not be called from the worker's own jobs.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

namespace zizezuderar {

class GenerationWorker {
 public:
  GenerationWorker();
  ~GenerationWorker();
  GenerationWorker(const GenerationWorker&) = delete;
  GenerationWorker& operator=(const GenerationWorker&) = delete;

  template <class Job>
  auto run(Job&& job) -> decltype(job()) {
    auto task = std::make_shared<std::packaged_task<decltype(job())()>>(std::forward<Job>(job));
    auto result = task->get_future();
    enqueue([task] { (*task)(); });
    return result.get();
  }

 private:
  void enqueue(std::function<void()> work);
  void drain();

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace zizezuderar
