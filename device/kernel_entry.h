// Kernel identifiers: how host code names a kernel for cudaLaunch.
//
// A .cu file defines the identifier of each kernel it holds, after the kernel:
//     ZORV_DEFINE_KERNEL_ID(SegSieve, 8192);   // static shared bytes
// and a header shared with the host code declares it:
//     ZORV_DECLARE_KERNEL_ID(SegSieve);
// Host code then launches it with cudaLaunch(ZORV_KERNEL(SegSieve)).
//
// In the CUDA build the identifier is the kernel's host stub, as the toolkit
// expects. For the CPU device it is a descriptor that reads every parameter
// back from the parameter block at the offset CUDA's layout gives it (each
// parameter at the next multiple of its alignment), so a host launch that
// lays a parameter out anywhere else hands the kernel a wrong value.
#pragma once

#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

namespace zorv::device {

struct kernel_desc {
  const char* name;
  void (*run_thread)(const unsigned char* params);  // one thread of the kernel
  std::size_t param_bytes;                           // size of the parameter block
  std::size_t static_shared_bytes;                   // the kernel's __shared__ arrays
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
};

template <auto F>
struct kernel_invoker;

template <typename... A, void (*F)(A...)>
struct kernel_invoker<F> {
  using layout = param_layout<A...>;
  template <std::size_t... I>
  static void call(const unsigned char* p, std::index_sequence<I...>) {
    std::tuple<std::remove_cv_t<A>...> args;
    ((std::memcpy(&std::get<I>(args), p + layout::offsets.at[I], sizeof(A))), ...);
    F(std::get<I>(args)...);
  }
  static void run(const unsigned char* p) { call(p, std::index_sequence_for<A...>{}); }
};

template <auto F>
constexpr kernel_desc make_kernel_desc(const char* name, std::size_t static_shared) {
  return kernel_desc{name, &kernel_invoker<F>::run, kernel_invoker<F>::layout::offsets.end, static_shared};
}

}  // namespace zorv::device

#define ZORV_DECLARE_KERNEL_ID(fn) extern const void* const zorv_kernel_id_##fn
#define ZORV_KERNEL(fn) zorv_kernel_id_##fn

#if defined(ZORV_CUDA)
#define ZORV_DEFINE_KERNEL_ID(fn, static_shared_bytes) \
  extern const void* const zorv_kernel_id_##fn;        \
  const void* const zorv_kernel_id_##fn = reinterpret_cast<const void*>(&fn)
#else
#define ZORV_DEFINE_KERNEL_ID(fn, static_shared_bytes)                                        \
  static constexpr ::zorv::device::kernel_desc zorv_kernel_desc_##fn =                       \
      ::zorv::device::make_kernel_desc<&fn>(#fn, static_shared_bytes);                       \
  extern const void* const zorv_kernel_id_##fn;                                               \
  const void* const zorv_kernel_id_##fn = &zorv_kernel_desc_##fn
#endif
