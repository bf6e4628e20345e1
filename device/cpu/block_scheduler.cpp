// Blocks on worker threads, block threads on fibers. The workers are the
// thread that launches and the pool's helper threads.
//
// Each worker keeps a set of fibers with preallocated stacks that live as long
// as the worker and are reused from launch to launch. To run a block, the
// worker runs its threads one after another; a thread runs until it reaches a
// barrier or the end. When every live thread waits at the block barrier (or
// every live thread of a warp at the warp barrier), they are released and the
// round starts again. The threads of each round run in the launch's fiber
// order (device/cpu/fiber_order.h), thread order unless a test asks for
// another. So no thread passes a barrier before all others have reached it,
// exactly as on a GPU, and shared memory is the worker's: one block at a time
// uses it.
//
// A thread holds a fiber of its own only once it waits at a barrier. A thread
// that ends goes straight on, on the same fiber and stack, with the next
// thread that has not started yet: a block without barriers runs all its
// threads on one fiber with one switch in and one out, and the order in which
// threads run is the same as with a fiber for each.
#include "device/cpu/block_scheduler.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <boost/context/detail/fcontext.hpp>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "device/cpu/shared_guard.h"
#include "device/kernel_lang.h"

thread_local uint3 threadIdx;
thread_local uint3 blockIdx;
thread_local dim3 blockDim;
thread_local dim3 gridDim;

namespace zorv::device {

namespace {

// Enough for the kernels' limb arrays and call chains; smaller in 32-bit
// builds, whose address space must hold every worker's fibers.
constexpr std::size_t FIBER_STACK_BYTES = sizeof(void*) == 8 ? 128 * 1024 : 64 * 1024;
#if defined(_WIN32) && !defined(_WIN64)
// A 32-bit Windows process (also under Wine) spends about 1 MiB of address
// space on each fiber whatever its stack size: a few workers of 256 fibers fit.
constexpr int MAX_WORKERS = 6;
#else
constexpr int MAX_WORKERS = 1024;
#endif

enum thread_state : unsigned char { READY, AT_BLOCK_BARRIER, AT_WARP_BARRIER, DONE };

struct worker;

#if defined(_WIN32)
// Windows fibers: the worker thread itself becomes the scheduler fiber.
struct fiber {
  void* handle = nullptr;
};
#else
// Boost.Context's fcontext: a jump hands over the context to return to.
namespace ctx = boost::context::detail;
struct fiber {
  ctx::fcontext_t context = nullptr;
};
#endif

struct worker {
  std::vector<fiber> fibers;
  std::vector<thread_state> state;      // of each thread of the block
  std::vector<unsigned> fiber_of;       // the fiber a waiting thread is on
  std::vector<unsigned> order;          // of the threads in this barrier interval
  unsigned started = 0;                 // threads of the block started so far
  unsigned threads = 0;                 // threads of the block
#if defined(_WIN32)
  void* scheduler = nullptr;
#else
  ctx::fcontext_t scheduler = nullptr;  // where a fiber returns to
#endif
  unsigned current = 0;                 // the running thread
  const grid_launch* launch = nullptr;
  alignas(64) unsigned char shared[SHARED_BYTES_PER_BLOCK];
};

thread_local worker* this_worker = nullptr;

void set_thread_index(worker* w, unsigned i) {
  const dim3 b = w->launch->block;
  w->current = i;
  // Blocks are one-dimensional but for tests: no divisions for those.
  if (b.y == 1 && b.z == 1)
    threadIdx = uint3{i, 0, 0};
  else
    threadIdx = uint3{i % b.x, (i / b.x) % b.y, i / (b.x * b.y)};
}

// On a fiber: the thread the scheduler picked, then, as long as threads end
// without waiting, the next threads not started yet (the kernel's loop asks
// next_thread()).
void run_threads(worker* w) { w->launch->kernel->run_threads(w->launch->params); }

// One thread of a block, again and again: the kernel's thread function of the
// current launch, then back to the scheduler until the next block needs it.
#if defined(_WIN32)
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void WINAPI fiber_main(void* data) {
  worker* w = static_cast<worker*>(data);
  for (;;) {
    run_threads(w);
    SwitchToFiber(w->scheduler);
  }
}

// A thread that is a fiber already (a launching thread of a program that uses
// fibers itself) keeps its fiber.
void become_scheduler(worker* w) {
  w->scheduler = ConvertThreadToFiber(nullptr);
  if (w->scheduler == nullptr) w->scheduler = GetCurrentFiber();
}

void add_fiber(worker* w) {
  fiber f;
  f.handle = CreateFiberEx(FIBER_STACK_BYTES, FIBER_STACK_BYTES, 0, fiber_main, w);
  if (f.handle == nullptr) {
    std::fprintf(stderr, "CPU device: can't create a fiber\n");
    std::abort();
  }
  w->fibers.push_back(f);
}

void resume(worker*, fiber& f) { SwitchToFiber(f.handle); }

void suspend(thread_state why) {
  worker* w = this_worker;
  w->state[w->current] = why;
  SwitchToFiber(w->scheduler);
}
#else
// On i386 a fiber may start with a stack that is not 16-byte aligned, which
// SSE code expects: realign it on entry.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void fiber_main(ctx::transfer_t t) {
  worker* w = static_cast<worker*>(t.data);
  w->scheduler = t.fctx;
  for (;;) {
    run_threads(w);
    ctx::transfer_t back = ctx::jump_fcontext(w->scheduler, nullptr);
    w = static_cast<worker*>(back.data);
    w->scheduler = back.fctx;
  }
}

void become_scheduler(worker*) {}

// A guard page below each stack turns an overflow into a fault instead of
// silent corruption.
void add_fiber(worker* w) {
  const long page = sysconf(_SC_PAGESIZE);
  const std::size_t bytes = FIBER_STACK_BYTES + static_cast<std::size_t>(page);
  void* m = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) {
    std::fprintf(stderr, "CPU device: can't allocate a fiber stack\n");
    std::abort();
  }
  mprotect(m, static_cast<std::size_t>(page), PROT_NONE);
  fiber f;
  f.context = ctx::make_fcontext(static_cast<char*>(m) + bytes, FIBER_STACK_BYTES, fiber_main);
  w->fibers.push_back(f);
}

void resume(worker* w, fiber& f) {
  ctx::transfer_t back = ctx::jump_fcontext(f.context, w);
  f.context = back.fctx;
}

void suspend(thread_state why) {
  worker* w = this_worker;
  w->state[w->current] = why;
  ctx::transfer_t back = ctx::jump_fcontext(w->scheduler, nullptr);
  w = static_cast<worker*>(back.data);
  w->scheduler = back.fctx;
}
#endif

// Returns false when the guard finds the block wrote past its dynamic shared memory.
bool run_block(worker* w, const grid_launch& launch, unsigned linear_block) {
  const dim3 g = launch.grid;
  const dim3 b = launch.block;
  blockIdx = uint3{linear_block % g.x, (linear_block / g.x) % g.y, linear_block / (g.x * g.y)};
  blockDim = b;
  gridDim = g;
  const unsigned n = b.x * b.y * b.z;
  if (w->state.size() < n) {
    w->state.resize(n);
    w->fiber_of.resize(n);
    w->order.resize(n);
  }
  w->launch = &launch;
  w->threads = n;
  w->started = 0;
  if (launch.shared_guard) shared_guard_fill(w->shared, launch.dynamic_shared_bytes, SHARED_BYTES_PER_BLOCK);

  // The first round: every thread in the launch's order, a fresh fiber
  // whenever the previous one was left at a barrier.
  unsigned interval = 0;
  arrange_fibers(launch.order, linear_block, interval, w->order.data(), n);
  unsigned fibers_used = 0;
  while (w->started < n) {
    if (fibers_used == w->fibers.size()) add_fiber(w);
    fiber& f = w->fibers[fibers_used];
    set_thread_index(w, w->order[w->started++]);
    w->state[w->current] = READY;
    resume(w, f);
    // f now waits with the thread it last ran, or is free again
    if (w->state[w->current] != DONE) w->fiber_of[w->current] = fibers_used++;
  }

  for (;;) {
    unsigned alive = 0, at_block = 0;
    for (unsigned i = 0; i < n; ++i) {
      alive += w->state[i] != DONE;
      at_block += w->state[i] == AT_BLOCK_BARRIER;
    }
    if (alive == 0) break;

    // Everyone is waiting somewhere: release what can be released.
    bool released = false;
    if (at_block == alive) {
      for (unsigned i = 0; i < n; ++i)
        if (w->state[i] == AT_BLOCK_BARRIER) w->state[i] = READY;
      released = true;
    } else {
      for (unsigned first = 0; first < n; first += warpSize) {
        const unsigned last = first + warpSize < n ? first + warpSize : n;
        unsigned live = 0, waiting = 0;
        for (unsigned i = first; i < last; ++i) {
          live += w->state[i] != DONE;
          waiting += w->state[i] == AT_WARP_BARRIER;
        }
        if (waiting > 0 && waiting == live) {
          for (unsigned i = first; i < last; ++i)
            if (w->state[i] != DONE) w->state[i] = READY;
          released = true;
        }
      }
    }
    if (!released) {
      std::fprintf(stderr, "CPU device: kernel %s deadlocked at a barrier in block %u\n",
                   launch.kernel->name, linear_block);
      std::abort();
    }

    arrange_fibers(launch.order, linear_block, ++interval, w->order.data(), n);
    for (unsigned j = 0; j < n; ++j) {
      const unsigned i = w->order[j];
      if (w->state[i] != READY) continue;
      set_thread_index(w, i);
      resume(w, w->fibers[w->fiber_of[i]]);
    }
  }
  if (launch.shared_guard) {
    const std::size_t end = SHARED_BYTES_PER_BLOCK;
    const std::size_t changed = shared_guard_first_change(w->shared, launch.dynamic_shared_bytes, end);
    if (changed != end) {
      std::fprintf(stderr, "CPU device: kernel %s wrote byte %u of shared memory in block %u, past the %u bytes of the launch\n",
                   launch.kernel->name, static_cast<unsigned>(changed), linear_block,
                   static_cast<unsigned>(launch.dynamic_shared_bytes));
      return false;
    }
  }
  return true;
}

// Waiting: a runner that runs out of work spins for a while before it
// sleeps. The launches of a class follow each other within microseconds,
// and a wake-up through the system costs tens of them; on a narrow chunk
// the runners without a block of a short launch (a sieve of few segments)
// stay awake through it for the next one, which saves about a sixth of
// such a chunk's time for a tenth more processor time.
constexpr auto SPIN_TIME = std::chrono::microseconds(300);

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// True as soon as ready() holds; false once the spin time has passed.
template <class Ready>
bool spin_until(Ready ready) {
  const auto end = std::chrono::steady_clock::now() + SPIN_TIME;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() >= end) return false;
  }
}

// Where a thread sleeps until a condition on atomics holds. Whoever makes the
// condition true calls wake, which costs a system call only when someone
// sleeps: a sleeper counts itself before it looks at the condition, and a
// waker looks at the count after it has changed the state it tests.
class parking {
 public:
  template <class Ready>
  void sleep_until(Ready ready) {
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    while (!ready()) wake_.wait(lock);
    sleepers_.fetch_sub(1, std::memory_order_relaxed);
  }
  // Wakes `count` sleepers, or all of them when count is negative.
  void wake(int count) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_relaxed) == 0) return;
    { std::lock_guard<std::mutex> lock(mutex_); }
    if (count < 0) {
      wake_.notify_all();
    } else {
      for (int i = 0; i < count; ++i) wake_.notify_one();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  std::atomic<int> sleepers_{0};
};

// The pool: the launching thread and the helper threads run the blocks of a
// grid, taking them from a shared counter.
//
// A launch offers the helpers a number of seats, one fewer than its blocks at
// most: a grid of one block runs on the launching thread alone, and a small
// grid wakes only as many helpers as it has blocks for. A helper takes a seat
// before it looks at the launch, and the launching thread withdraws the seats
// left when it has run out of blocks, then waits for the helpers that took
// one. So a helper never sees a launch that has ended, and a launch returns
// when every block has run.
class worker_pool {
 public:
  explicit worker_pool(int runners) : runners_(runners) {
#if !defined(_WIN32)
    // The stop signals are the main thread's: the helpers start with SIGINT
    // and SIGTERM blocked (a new thread inherits the mask of its creator), so
    // that the handler never runs on a helper.
    sigset_t stop_signals, before;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, &before);
#endif
    for (int i = 1; i < runners; ++i) threads_.emplace_back([this] { helper_loop(); });
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#endif
  }

  bool run(const grid_launch& launch) {
    const unsigned total = launch.grid.x * launch.grid.y * launch.grid.z;
    if (total == 0) return true;
    worker* self = launching_worker();
    launch_ = launch;  // the caller's record is free for the next launch once this returns
    total_blocks_ = total;
    next_block_.store(0, std::memory_order_relaxed);
    overrun_.store(false, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    const unsigned helpers = static_cast<unsigned>(threads_.size());
    const int seats = static_cast<int>(total - 1 < helpers ? total - 1 : helpers);
    if (seats > 0) {
      seats_.store(seats, std::memory_order_release);
      // as many helpers as there are seats: a woken helper that finds none
      // spins and sleeps again
      helpers_park_.wake(seats == static_cast<int>(helpers) ? -1 : seats);
    }
    run_blocks(self);
    const int joined = seats - seats_.exchange(0, std::memory_order_acq_rel);
    const auto all_back = [&] { return finished_.load(std::memory_order_acquire) == joined; };
    if (!spin_until(all_back)) launcher_park_.sleep_until(all_back);
    return !overrun_.load(std::memory_order_relaxed);
  }

 private:
  // The launching thread runs blocks with a worker of its own.
  static worker* launching_worker() {
    thread_local worker* w = nullptr;  // never freed, as the pool
    if (w == nullptr) {
      w = new worker();
      become_scheduler(w);
    }
    this_worker = w;
    return w;
  }

  // Blocks in runs of consecutive ones: neighbouring blocks of the sieve
  // set-up read the same cache lines of its tables. A run is up to 8 blocks
  // while the blocks left give each runner several runs, and shrinks towards
  // the end of the grid, so that no runner is left with a long run while the
  // others have nothing to do.
  void run_blocks(worker* w) {
    const unsigned total = total_blocks_;
    const unsigned spread = 4 * static_cast<unsigned>(runners_);
    for (;;) {
      const unsigned seen = next_block_.load(std::memory_order_relaxed);
      if (seen >= total) return;
      unsigned run = (total - seen) / spread;
      run = run < 1 ? 1 : run > 8 ? 8 : run;
      const unsigned first = next_block_.fetch_add(run, std::memory_order_relaxed);
      if (first >= total) return;
      const unsigned last = total - first < run ? total : first + run;
      for (unsigned b = first; b < last; ++b)
        if (!run_block(w, launch_, b)) overrun_.store(true, std::memory_order_relaxed);
    }
  }

  bool take_seat() {
    int s = seats_.load(std::memory_order_relaxed);
    while (s > 0)
      if (seats_.compare_exchange_weak(s, s - 1, std::memory_order_acquire, std::memory_order_relaxed)) return true;
    return false;
  }

  void helper_loop() {
    auto w = std::make_unique<worker>();
    this_worker = w.get();
    become_scheduler(w.get());
    for (;;) {
      if (!take_seat()) {
        const auto offered = [this] { return seats_.load(std::memory_order_relaxed) > 0; };
        if (!spin_until(offered)) helpers_park_.sleep_until(offered);
        continue;
      }
      run_blocks(w.get());
      finished_.fetch_add(1, std::memory_order_release);
      launcher_park_.wake(1);
    }
  }

  const int runners_;  // the launching thread and the helpers
  std::vector<std::thread> threads_;
  grid_launch launch_{};
  unsigned total_blocks_ = 0;
  std::atomic<unsigned> next_block_{0};
  std::atomic<bool> overrun_{false};
  std::atomic<int> seats_{0};            // seats of the current launch not taken yet
  std::atomic<int> finished_{0};  // helpers of the current launch done with it
  parking helpers_park_;          // helpers waiting for seats
  parking launcher_park_;         // the launching thread waiting for the helpers
};

int configured_workers() {
  int n = static_cast<int>(std::thread::hardware_concurrency());
  if (const char* env = std::getenv("ZORV_CPU_THREADS")) {
    const int v = std::atoi(env);
    if (v > 0 && (n <= 0 || v < n)) n = v;
  }
  if (n > MAX_WORKERS) n = MAX_WORKERS;
  return n > 0 ? n : 1;
}

worker_pool& pool() {
  // Never destroyed: the workers wait for launches until the process ends.
  static worker_pool* p = new worker_pool(configured_workers());
  return *p;
}

}  // namespace

int worker_count() {
  static const int n = configured_workers();
  return n;
}

bool run_grid(const grid_launch& launch) { return pool().run(launch); }

bool next_thread() {
  worker* w = this_worker;
  w->state[w->current] = DONE;
  if (w->started == w->threads) return false;
  set_thread_index(w, w->order[w->started++]);
  return true;
}

unsigned char* dynamic_shared_memory() { return this_worker->shared; }

unsigned dynamic_shared_bytes() { return static_cast<unsigned>(this_worker->launch->dynamic_shared_bytes); }

}  // namespace zorv::device

void __syncthreads() { zorv::device::suspend(zorv::device::AT_BLOCK_BARRIER); }
void __syncwarp(unsigned) { zorv::device::suspend(zorv::device::AT_WARP_BARRIER); }
