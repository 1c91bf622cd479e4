#pragma once

// A labelled pool of threads that runs submitted tasks concurrently. The DNS
// forwarder's TCP side uses it to ask upstreams again over TCP: every task gets a
// thread of its own at once, up to the bound, so that a task never waits behind
// another one that is stuck on a slow upstream.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantry {

class WorkerPool {
  public:
    using Task = std::function<void()>;

    // Threads are started on demand, up to `maxThreads`, and then kept.
    WorkerPool(std::string label, size_t maxThreads);
    ~WorkerPool();  // drops tasks not yet started, waits for running ones, joins every thread
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Hands the task to an idle thread, or to a new one when none is idle. Only
    // when `maxThreads` are all busy does it wait in line for the first to finish.
    void submit(Task task);

    // Returns once no task is queued or running.
    void waitUntilIdle();

    const std::string& label() const { return _label; }
    size_t threadCount() const;

  private:
    void work();

    const std::string _label;
    const size_t _maxThreads;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _drained;
    std::deque<Task> _queue;
    std::vector<std::thread> _threads;
    size_t _waiting = 0;     // threads blocked waiting for work
    size_t _wakeTokens = 0;  // wake-ups handed out and not yet taken by a waiting thread
    size_t _running = 0;     // tasks being run
    bool _stopping = false;
};

}  // namespace vantry
