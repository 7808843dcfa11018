/*
 * Passes tasks through two queues under one mutex to threads that each loop in work(), which
 * empties the urgent queue first. run() and runNext() both go through add(), and runAll() adds a
 * countdown of its own on top of run(). With no threads, add() calls the task before it returns
 * and nothing is queued.
 */
#include "cli/work_threads.h"

namespace ecm::ecmlog {

WorkThreads::WorkThreads(int threads) {
    // One thread wanted is the caller's own.
    for (int t = 0; threads > 1 && t < threads; ++t) threads_.emplace_back([this] { work(); });
}

WorkThreads::~WorkThreads() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        urgent_.clear();
        tasks_.clear();
    }
    wake_.notify_all();
    // Joined with mutex_ released, as a worker must take it to see stopping_.
    for (std::thread& thread : threads_) thread.join();
}

void WorkThreads::run(std::function<void()> task) {
    add(std::move(task), false);
}

void WorkThreads::runNext(std::function<void()> task) {
    add(std::move(task), true);
}

void WorkThreads::add(std::function<void()> task, bool first) {
    if (threads_.empty()) {
        task();
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        (first ? urgent_ : tasks_).push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkThreads::runAll(const std::vector<std::function<void()>>& tasks) {
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t left = tasks.size();
    for (const auto& task : tasks) {
        run([&] {
            task();
            const std::lock_guard lock(mutex);
            // Notified under the lock, so the waiter cannot return and destroy `finished` during
            // the call.
            if (--left == 0) finished.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    finished.wait(lock, [&left] { return left == 0; });
}

void WorkThreads::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !urgent_.empty() || !tasks_.empty(); });
            if (stopping_) return;
            std::deque<std::function<void()>>& from = urgent_.empty() ? tasks_ : urgent_;
            task = std::move(from.front());
            from.pop_front();
        }
        // Called with mutex_ released, so other threads can take tasks meanwhile and a task may
        // itself call run().
        task();
    }
}

}  // namespace ecm::ecmlog
