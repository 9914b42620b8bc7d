#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

// A pipeline of three stages over reusable items: a serial input stage that
// fills items in order, a parallel middle that works on them on any of `jobs`
// threads, and a serial output stage that takes them back in input order, as
// TBB's parallel_pipeline runs one with a serial in-order input and output.
// Nothing in it knows what the items hold.
namespace fnhost {

// Runs the pipeline until `fill` has nothing more or `emit` asks to stop:
//   bool fill(Item&)   the next item, on this thread; false: the input is done
//   void work(Item&)   on any thread, for one item at a time
//   bool emit(Item&)   on this thread, the items in the order filled; false stops the run
// The calling thread is one of the jobs: it fills the next items, emits each
// once it and all before it are worked, and while the item due next is still
// being worked on it takes a waiting item itself rather than sleep. So `jobs`
// threads run in all, not `jobs` workers beside a reader that wakes on every
// item, and on `jobs` cores none of them has to be pushed aside for another.
// An item is filled again once emitted, so no more than items_per_job * jobs
// + 2 of them exist (one of them with jobs = 1, where the three stages simply
// take turns). Items already filled when the run stops are dropped.
template <typename Item, typename Fill, typename Work, typename Emit>
void run_in_order(unsigned jobs, std::size_t items_per_job, Fill&& fill, Work&& work, Emit&& emit) {
  if (jobs <= 1) {
    Item item;
    while (fill(item)) {
      work(item);
      if (!emit(item)) return;
    }
    return;
  }

  // Each item lies on cache lines of its own, for it is written by the thread
  // that works on it while others work beside it.
  struct alignas(64) Slot {
    Item item;
    bool done = false;  // worked; guarded by `lock`
  };
  std::vector<Slot> slots(items_per_job * jobs + 2);
  std::mutex lock;
  std::condition_variable work_ready;
  std::condition_variable slot_done;
  std::deque<Slot*> waiting;  // filled and not taken by a job; guarded by `lock`
  bool closing = false;       // guarded by `lock`

  auto work_on = [&](Slot& slot) {
    work(slot.item);
    {
      const std::lock_guard held(lock);
      slot.done = true;
    }
    slot_done.notify_one();
  };

  std::vector<std::jthread> threads;
  threads.reserve(jobs - 1);
  for (unsigned job = 1; job < jobs; ++job) {
    threads.emplace_back([&] {
      while (true) {
        Slot* slot = nullptr;
        {
          std::unique_lock held(lock);
          work_ready.wait(held, [&] { return closing || !waiting.empty(); });
          if (closing) return;
          slot = waiting.front();
          waiting.pop_front();
        }
        work_on(*slot);
      }
    });
  }

  std::vector<Slot*> free_slots;
  for (Slot& slot : slots) free_slots.push_back(&slot);
  std::deque<Slot*> in_order;  // filled and not yet emitted
  bool more = true;
  while (true) {
    while (more && !free_slots.empty()) {
      Slot* slot = free_slots.back();
      more = fill(slot->item);
      if (!more) break;
      free_slots.pop_back();
      {
        const std::lock_guard held(lock);
        slot->done = false;
        waiting.push_back(slot);
      }
      work_ready.notify_one();
      in_order.push_back(slot);
    }
    if (in_order.empty()) break;
    Slot* next = in_order.front();
    in_order.pop_front();
    while (true) {
      Slot* own = nullptr;
      {
        std::unique_lock held(lock);
        if (next->done) break;
        if (waiting.empty()) {
          slot_done.wait(held, [&] { return next->done; });
          break;
        }
        own = waiting.front();
        waiting.pop_front();
      }
      work_on(*own);
    }
    if (!emit(next->item)) break;
    free_slots.push_back(next);
  }
  {
    // Items still waiting are dropped; a thread busy with one finishes it
    // before it looks again, and the threads are joined as they go out of scope.
    const std::lock_guard held(lock);
    closing = true;
  }
  work_ready.notify_all();
}

}  // namespace fnhost
