// Kernel identifiers: how host code names a kernel for a launch.
//
// A .cu file defines the identifier of each kernel it holds, after the kernel:
//     ZORV_DEFINE_KERNEL_ID(SegSieve, 8192);   // static shared bytes
// and a header shared with the host code declares it with the kernel's
// parameter types:
//     ZORV_DECLARE_KERNEL_ID(SegSieve, unsigned char*, unsigned char*, unsigned int);
// The definition's type comes from the kernel itself, so a declaration whose
// types differ from the kernel's does not compile. Host code launches it with
// launch(ZORV_KERNEL(SegSieve), grid, block, shared bytes, args...)
// (device/launch.h), which lays each argument at its offset in the kernel's
// parameter block; ZORV_KERNEL(SegSieve) also converts to the untyped
// identifier that cudaLaunch takes.
//
// In the CUDA build the untyped identifier is the kernel's host stub, as the
// toolkit expects. For the CPU device it is a descriptor that reads every
// parameter back from the parameter block at the offset CUDA's layout gives it
// (each parameter at the next multiple of its alignment).
#pragma once

#include <cstddef>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace zorv::device {

struct kernel_desc {
  const char* name;
  // Runs the worker's current thread of the kernel and then, as long as
  // next_thread() gives one, the next threads, on the same stack.
  void (*run_threads)(const unsigned char* params);
  std::size_t param_bytes;                           // size of the parameter block
  std::size_t static_shared_bytes;                   // the kernel's __shared__ arrays
  std::size_t param_count;
  const std::size_t* param_offsets;                  // param_count offsets and sizes
  const std::size_t* param_sizes;
};

template <typename... A>
struct param_layout {
  static constexpr std::size_t count = sizeof...(A);
  static constexpr std::size_t align_up(std::size_t v, std::size_t a) { return (v + a - 1) / a * a; }
  struct offsets_t {
    std::size_t at[count ? count : 1];
    std::size_t end;
  };
  static constexpr offsets_t compute() {
    offsets_t o{};
    std::size_t pos = 0;
    std::size_t i = 0;
    ((pos = align_up(pos, alignof(A)), o.at[i++] = pos, pos += sizeof(A)), ...);
    o.end = pos;
    return o;
  }
  static constexpr offsets_t offsets = compute();
  static constexpr std::size_t sizes[count ? count : 1] = {sizeof(A)...};
};

// A kernel's identifier with its parameter types: what launch() needs to lay
// out the arguments. `id` is the untyped identifier of cudaLaunch.
template <typename... P>
struct kernel_ref {
  using layout = param_layout<P...>;
  const void* id;
  constexpr operator const void*() const { return id; }
};

template <typename... A>
kernel_ref<A...> kernel_ref_of(void (*)(A...));

// The parameter offsets of a kernel identifier's type, for static_asserts:
// param_offsets<decltype(ZORV_KERNEL(SegSieve))>.
template <class K>
constexpr auto param_offsets = std::remove_cv_t<K>::layout::offsets;

// On the CPU device: marks the worker's current thread ended and makes the
// next thread not started yet the current one; false when there is none.
bool next_thread();

template <auto F>
struct kernel_invoker;

template <typename... A, void (*F)(A...)>
struct kernel_invoker<F> {
  using layout = param_layout<A...>;
  // The parameters are read once; each thread gets its own copies, as the
  // kernel takes them by value. With the kernel inlined into the loop a
  // thread costs no call and no parameter copy of its own.
  template <std::size_t... I>
  static void call(const unsigned char* p, std::index_sequence<I...>) {
    std::tuple<std::remove_cv_t<A>...> args;
    ((std::memcpy(&std::get<I>(args), p + layout::offsets.at[I], sizeof(A))), ...);
    do F(std::get<I>(args)...);
    while (next_thread());
  }
  static void run(const unsigned char* p) { call(p, std::index_sequence_for<A...>{}); }
};

template <auto F>
constexpr kernel_desc make_kernel_desc(const char* name, std::size_t static_shared) {
  using layout = typename kernel_invoker<F>::layout;
  return kernel_desc{name,          &kernel_invoker<F>::run, layout::offsets.end, static_shared,
                     layout::count, layout::offsets.at,      layout::sizes};
}

}  // namespace zorv::device

// (Each macro forwards to a second one so that a kernel name built by another
// macro is expanded before it is pasted.)
#define ZORV_DECLARE_KERNEL_ID(fn, ...) ZORV_DECLARE_KERNEL_ID_(fn, __VA_ARGS__)
#define ZORV_DECLARE_KERNEL_ID_(fn, ...) extern const ::zorv::device::kernel_ref<__VA_ARGS__> zorv_kernel_id_##fn
#define ZORV_KERNEL(fn) ZORV_KERNEL_(fn)
#define ZORV_KERNEL_(fn) zorv_kernel_id_##fn
#define ZORV_DEFINE_KERNEL_ID(fn, static_shared_bytes) ZORV_DEFINE_KERNEL_ID_(fn, static_shared_bytes)

#if defined(ZORV_CUDA)
#define ZORV_DEFINE_KERNEL_ID_(fn, static_shared_bytes)                                  \
  extern const decltype(::zorv::device::kernel_ref_of(&fn)) zorv_kernel_id_##fn;        \
  const decltype(::zorv::device::kernel_ref_of(&fn)) zorv_kernel_id_##fn{reinterpret_cast<const void*>(&fn)}
#else
#define ZORV_DEFINE_KERNEL_ID_(fn, static_shared_bytes)                                  \
  static constexpr ::zorv::device::kernel_desc zorv_kernel_desc_##fn =                  \
      ::zorv::device::make_kernel_desc<&fn>(#fn, static_shared_bytes);                  \
  extern const decltype(::zorv::device::kernel_ref_of(&fn)) zorv_kernel_id_##fn;        \
  const decltype(::zorv::device::kernel_ref_of(&fn)) zorv_kernel_id_##fn{&zorv_kernel_desc_##fn}
#endif
