#include "daemon/dns/worker_pool.hpp"

#include "daemon/platform/thread_name.hpp"

namespace vantry {

WorkerPool::WorkerPool(std::string label, size_t maxThreads)
    : _label(std::move(label)), _maxThreads(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard guard(_mutex);
        _stopping = true;
        _queue.clear();
    }
    _wake.notify_all();
    // Joined without the mutex, which the workers need in order to see `_stopping` and return.
    for (auto& thread : _threads) thread.join();
}

void WorkerPool::submit(Task task) {
    bool notify = false;
    {
        std::lock_guard guard(_mutex);
        if (_stopping) return;
        _queue.push_back(std::move(task));
        // Tokens count idle threads already promised a task. With 2 waiting and 1 token out, a
        // second token is issued; with 1 waiting and 1 token out, nobody is free and a new thread
        // is started if the limit allows.
        if (_waiting > _wakeTokens) {
            ++_wakeTokens;
            notify = true;
        } else if (_threads.size() < _maxThreads) {
            _threads.emplace_back([this] { work(); });
        }
    }
    if (notify) _wake.notify_one();
}

void WorkerPool::waitUntilIdle() {
    std::unique_lock guard(_mutex);
    _drained.wait(guard, [this] { return _queue.empty() && _running == 0; });
}

size_t WorkerPool::threadCount() const {
    std::lock_guard guard(_mutex);
    return _threads.size();
}

void WorkerPool::work() {
    nameCurrentThread(_label);
    std::unique_lock guard(_mutex);
    while (true) {
        if (!_queue.empty()) {
            Task task = std::move(_queue.front());
            _queue.pop_front();
            // Counted under the same lock as the pop, so `waitUntilIdle` never finds the queue
            // empty while a taken task goes uncounted.
            ++_running;
            guard.unlock();
            try {
                task();
            } catch (...) {
                // A failing task must not take the thread, and with it the pool, down.
            }
            task = nullptr;  // captured state goes before the lock is taken again
            guard.lock();
            --_running;
            if (_queue.empty() && _running == 0) _drained.notify_all();
            continue;
        }
        if (_stopping) return;
        ++_waiting;
        _wake.wait(guard, [this] { return _wakeTokens > 0 || _stopping; });
        --_waiting;
        // The token is spent even if a busy thread took the task first; this thread then finds the
        // queue empty and waits again.
        if (_wakeTokens > 0) --_wakeTokens;
    }
}

}  // namespace vantry
