// A chunk on the CPU device for factor-test launches through the program's
// own launch path (launch_factor_test): the candidate bits, the result
// buffer and the run record that names them.
#pragma once

#include <cstdint>
#include <vector>

#include "common/run_state.h"
#include "engine/kernel_choice.h"
#include "tests/factor_kernels/kernel_cases.h"

namespace zorv::test {

class chunk_rig {
 public:
  chunk_rig(int blocks, int block_bits);
  ~chunk_rig();
  chunk_rig(const chunk_rig&) = delete;
  chunk_rig& operator=(const chunk_rig&) = delete;

  run_state rs;
  const int blocks;
  const int block_bits;

  // Host view of the candidate bits (bit j = word j/32, bit j%32); upload with put_bits.
  std::vector<uint32_t> bits;
  void set_bit(uint32_t j) { bits[j / 32] |= 1u << (j % 32); }
  void clear_bits();
  void put_bits();

  // The whole result buffer.
  void put_result(const std::vector<uint32_t>& words);
  std::vector<uint32_t> result() const;
  void clear_count();  // factor_count = 0, as the host does once per class

  // One launch of kernel k for the run's exponent and bit level t.
  void launch(const factor_kernel* k, uint32_t exponent, int t, uint64_t chunk_first_k, int chunk_blocks,
              size_t survivor_list_bytes);

  // q and r of the verify record after a launch.
  words6 verify_candidate() const;
  words6 verify_residue() const;
  // factor_record i.
  words6 record(int i) const;

  // The residue of one candidate: a launch of one block whose only survivor
  // is bit 0, read back from the verify record.
  void single(const factor_kernel* k, uint32_t exponent, int t, uint64_t kv, words6* q, words6* r);

  // The list of block b as the kernel orders it (thread 255's entries first,
  // words upward, bits from the top): entry offsets within the block.
  std::vector<uint32_t> block_list(int b) const;

 private:
  unsigned char* d_bits_ = nullptr;
  uint32_t* d_res_ = nullptr;
};

// A six-word number of the result buffer (most significant word first at p).
words6 words_msf(const uint32_t* p);

}  // namespace zorv::test
