/*
 * Keeps candidate bits on both host and device, with a result buffer on the device, and runs
 * factor kernels on them. Bits set in the host vector reach a kernel only after put_bits, or
 * through single, which uploads block 0 itself. launch completes the run record and waits for the
 * device; the readers then copy the result buffer back to the host.
 */
#include "tests/factor_kernels/chunk_rig.h"

#include <cstring>

#include "device/runtime.h"
#include "factor_kernels/result_buffer.h"

namespace zorv::test {

chunk_rig::chunk_rig(int blocks_, int block_bits_) : blocks(blocks_), block_bits(block_bits_) {
  init_run_state(&rs);
  // The cast widens the product before the division: 2 blocks of 8192 bits give 512 words, or 2048
  // bytes on the device.
  bits.assign(static_cast<size_t>(blocks) * block_bits / 32, 0u);
  cudaMalloc(reinterpret_cast<void**>(&d_bits_), bits.size() * 4);
  cudaMalloc(reinterpret_cast<void**>(&d_res_), RES_BYTES);
  cudaMemset(d_res_, 0, RES_BYTES);
  rs.d_candidate_bits = d_bits_;
  rs.d_RES = d_res_;
  rs.sieve_process_size = block_bits;
  put_bits();
}

chunk_rig::~chunk_rig() {
  cudaFree(d_bits_);
  cudaFree(d_res_);
}

void chunk_rig::clear_bits() { std::fill(bits.begin(), bits.end(), 0u); }

void chunk_rig::put_bits() { cudaMemcpy(d_bits_, bits.data(), bits.size() * 4, cudaMemcpyHostToDevice); }

void chunk_rig::put_result(const std::vector<uint32_t>& words) {
  cudaMemcpy(d_res_, words.data(), RES_BYTES, cudaMemcpyHostToDevice);
}

std::vector<uint32_t> chunk_rig::result() const {
  std::vector<uint32_t> r(RES_WORDS);
  cudaMemcpy(r.data(), d_res_, RES_BYTES, cudaMemcpyDeviceToHost);
  return r;
}

void chunk_rig::clear_count() { cudaMemset(d_res_, 0, RES_COUNT_BYTES); }

void chunk_rig::launch(const factor_kernel* k, uint32_t exponent, int t, uint64_t chunk_first_k,
                       int chunk_blocks, size_t survivor_list_bytes) {
  rs.is_fermat = k->is_fermat;
  rs.exponent = exponent;
  rs.stage_bit_max = t;
  rs.bit_min = t - 1;
  launch_factor_test(&rs, k, chunk_first_k, chunk_blocks, survivor_list_bytes);
  cudaThreadSynchronize();
}

words6 words_msf(const uint32_t* p) {
  words6 r;
  for (int i = 0; i < 6; ++i) r.w[i] = p[5 - i];
  return r;
}

// The vector from result() is a temporary that lives until the end of the full expression, so
// words_msf can still copy from it.
words6 chunk_rig::verify_candidate() const { return words_msf(result().data() + RES_VERIFY_CANDIDATE); }
words6 chunk_rig::verify_residue() const { return words_msf(result().data() + RES_VERIFY_RESIDUE); }
words6 chunk_rig::record(int i) const { return words_msf(result().data() + res_factor_record(i)); }

void chunk_rig::single(const factor_kernel* k, uint32_t exponent, int t, uint64_t kv, words6* q, words6* r) {
  // Only block 0 is cleared and uploaded, so later blocks keep their bits on both sides.
  std::fill(bits.begin(), bits.begin() + block_bits / 32, 0u);
  bits[0] = 1;
  cudaMemcpy(d_bits_, bits.data(), static_cast<size_t>(block_bits) / 8, cudaMemcpyHostToDevice);
  launch(k, exponent, t, kv, 1, static_cast<size_t>(block_bits) * 4 / 10);
  const std::vector<uint32_t> res = result();
  *q = words_msf(res.data() + RES_VERIFY_CANDIDATE);
  *r = words_msf(res.data() + RES_VERIFY_RESIDUE);
}

std::vector<uint32_t> chunk_rig::block_list(int b) const {
  // A block is split over 256 threads: 8192 bits give each one word, 65536 bits give eight. In a
  // block of 8192 bits, offset 755 is word 23, bit 19, and so belongs to thread 23.
  const int words_per_thread = block_bits / 8192;
  const uint32_t* w = bits.data() + static_cast<size_t>(b) * block_bits / 32;
  std::vector<uint32_t> list;
  for (int t = 255; t >= 0; --t)
    for (int i = 0; i < words_per_thread; ++i) {
      const int word = t * words_per_thread + i;
      for (int bit = 31; bit >= 0; --bit)
        if ((w[word] >> bit) & 1u) list.push_back(static_cast<uint32_t>(32 * word + bit));
    }
  return list;
}

}  // namespace zorv::test
