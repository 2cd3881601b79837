// Worker threads for decoders that libavcodec runs on one thread only: jobs
// run on any free worker and are waited for by their ticket.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>

#include "platform/avi/codec.h"

// Runs queued jobs on a fixed set of threads, started in the order they were handed in, and lets
// callers poll or wait for one by its ticket. WorkPoolRun enters a ticket in pending and its job
// in queue under the mutex; WorkerLoop takes the job, runs it and then removes the ticket. A
// ticket absent from pending therefore counts as done. WorkPoolClose must be the last call, since
// it frees the pool.
struct WorkPool {
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<std::pair<uint64_t, std::function<void(int)>>> queue;
    std::set<uint64_t> pending; // queued or running
    uint64_t nextTicket = 1;
    bool stop = false;
};

namespace {

void WorkerLoop(WorkPool* pool, int worker) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->work.wait(lock, [pool] { return pool->stop || !pool->queue.empty(); });
        // The queue is empty here only after stop, so jobs still queued at close run before the
        // threads end.
        if (pool->queue.empty()) return;
        auto [ticket, job] = std::move(pool->queue.front());
        pool->queue.pop_front();
        // Unlocked while the job runs, so that other workers can take jobs meanwhile.
        lock.unlock();
        job(worker);
        lock.lock();
        pool->pending.erase(ticket);
        // Waiters share this condition but want different tickets, so all must wake and look.
        pool->finished.notify_all();
    }
}

} // namespace

WorkPool* WorkPoolOpen(int workers) {
    WorkPool* pool = new WorkPool;
    for (int i = 0; i < workers; ++i) pool->threads.emplace_back(WorkerLoop, pool, i);
    return pool;
}

uint64_t WorkPoolRun(WorkPool* pool, std::function<void(int)> job) {
    std::lock_guard<std::mutex> lock(pool->mutex);
    const uint64_t ticket = pool->nextTicket++;
    pool->pending.insert(ticket);
    pool->queue.emplace_back(ticket, std::move(job));
    pool->work.notify_one();
    return ticket;
}

bool WorkPoolDone(WorkPool* pool, uint64_t ticket) {
    std::lock_guard<std::mutex> lock(pool->mutex);
    return !pool->pending.count(ticket);
}

void WorkPoolWait(WorkPool* pool, uint64_t ticket) {
    std::unique_lock<std::mutex> lock(pool->mutex);
    pool->finished.wait(lock, [&] { return !pool->pending.count(ticket); });
}

void WorkPoolClose(WorkPool* pool) {
    if (!pool) return;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stop = true;
        pool->work.notify_all();
    }
    for (std::thread& t : pool->threads) t.join();
    delete pool;
}
