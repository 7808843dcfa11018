// A few threads that run tasks handed to them, for the pieces of a log read
// at once: with none (one thread wanted) a task runs at once on the caller's
// thread, so that one core reads a log by the same steps as many. Tasks left
// when it goes are dropped; the ones running are finished first.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ecm::ecmlog {

class WorkThreads {
  public:
    explicit WorkThreads(int threads);
    ~WorkThreads();
    WorkThreads(const WorkThreads&) = delete;
    WorkThreads& operator=(const WorkThreads&) = delete;

    void run(std::function<void()> task);
    // The same, ahead of the tasks given by run(), in the order given: for
    // work that the rest waits on.
    void runNext(std::function<void()> task);
    // Every one of `tasks`, returning when all are done.
    void runAll(const std::vector<std::function<void()>>& tasks);

  private:
    void add(std::function<void()> task, bool first);
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> urgent_, tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ecm::ecmlog
