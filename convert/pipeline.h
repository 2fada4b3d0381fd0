// An ordered parallel pipeline: `workers` threads prepare items 0, 1, 2, …
// (taken in order, finished in any order) at most `window` items ahead of
// the committer, which is the calling thread and takes every prepared item in
// order. Before each item the committer asks `stop`; once it says yes no new
// item starts, items being prepared finish, and no further item is committed.
// With one worker everything runs on the calling thread, one item at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

// Prepare: (int32_t index) -> Item, called on any worker thread; must not throw.
// Commit: (int32_t index, Item&&) on the calling thread; what it throws ends
// the pipeline (the workers joined) and goes on to the caller. Stop: () -> bool.
template <typename Item, typename Prepare, typename Commit, typename Stop>
void RunPipeline(int32_t count, int32_t workers, Prepare prepare, Commit commit, Stop stop) {
    if (workers <= 1) {
        for (int32_t index = 0; index < count && !stop(); ++index) {
            commit(index, prepare(index));
        }
        return;
    }
    const int32_t window = 2 * workers;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::optional<Item>> ready(static_cast<size_t>(window));
    int32_t next = 0;        // the next item a worker takes
    int32_t committing = 0;  // the item the committer waits for or commits
    bool halted = false;     // no worker takes a new item

    auto work = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock,
                         [&] { return halted || next >= count || next < committing + window; });
            if (halted || next >= count) {
                return;
            }
            if (stop()) {
                halted = true;
                changed.notify_all();
                return;
            }
            const int32_t index = next++;
            lock.unlock();
            Item item = prepare(index);
            lock.lock();
            ready[static_cast<size_t>(index % window)].emplace(std::move(item));
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    // On every way out, a commit that throws among them: the workers stop
    // taking items and are joined before the exception goes on, since a
    // thread still joinable at its end would end the process.
    struct Joiner {
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& halted;
        std::vector<std::thread>& threads;
        ~Joiner() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                halted = true;
            }
            changed.notify_all();
            for (std::thread& thread : threads) {
                thread.join();
            }
        }
    } joiner{mutex, changed, halted, threads};
    try {
        for (int32_t i = 0; i < workers; ++i) {
            threads.emplace_back(work);
        }
    } catch (const std::system_error&) {
        // Fewer threads than asked still do all the work; none at all cannot.
        if (threads.empty()) {
            RunPipeline<Item>(count, 1, prepare, commit, stop);
            return;
        }
    }
    for (int32_t index = 0; index < count && !stop(); ++index) {
        std::optional<Item> item;
        {
            std::unique_lock<std::mutex> lock(mutex);
            std::optional<Item>& slot = ready[static_cast<size_t>(index % window)];
            // An item no worker took before the halt will never come.
            changed.wait(lock, [&] { return slot.has_value() || (halted && index >= next); });
            if (!slot.has_value()) {
                break;
            }
            item.swap(slot);
            committing = index + 1;
            changed.notify_all();
        }
        commit(index, std::move(*item));
    }
}
