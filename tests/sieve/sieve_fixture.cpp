/*
 * Sets up and tears down a run_state for sieve tests and copies its device buffers to the host.
 * The constructor resets the sieve and stores the form and sizes but builds no tables, so a test
 * must build them before it reads a buffer back.
 */
#include "tests/sieve/sieve_fixture.h"

#include "device/runtime.h"
#include "sieve/sieve.h"

void reset_sieve(run_state* rs) {
  cudaFree(rs->d_candidate_bits);
  cudaFree(rs->d_pinfo);
  cudaFree(rs->d_rowinfo);
  // Nulling the pointers keeps a second reset of the same rs from freeing a buffer twice.
  rs->d_candidate_bits = nullptr;
  rs->d_pinfo = nullptr;
  rs->d_rowinfo = nullptr;
  sieve_reset_process_state();
}

sieve_run::sieve_run(const candidate_form& form, int32_t stage_bit_max, int32_t sieve_size, int32_t sieve_primes,
                     int32_t automatic) {
  init_run_state(&rs);
  // The reset reads the buffer pointers out of rs, so it must follow init_run_state.
  reset_sieve(&rs);
  set_form(form);
  rs.stage_bit_max = stage_bit_max;
  rs.bit_min = stage_bit_max - 1;
  rs.sieve_size = sieve_size;
  rs.sieve_primes = sieve_primes;
  rs.sieve_primes_auto = automatic;
}

sieve_run::~sieve_run() { reset_sieve(&rs); }

void sieve_run::set_form(const candidate_form& form) {
  rs.is_fermat = form.kind == candidate_form::fermat ? 1 : 0;
  rs.exponent = form.exponent;
}

std::vector<uint32_t> sieve_run::candidate_words(uint32_t words) const {
  std::vector<uint32_t> v(words);
  cudaMemcpy(v.data(), rs.d_candidate_bits, words * 4u, cudaMemcpyDeviceToHost);
  return v;
}

std::vector<unsigned char> sieve_run::pinfo(uint32_t bytes) const {
  std::vector<unsigned char> v(bytes);
  cudaMemcpy(v.data(), rs.d_pinfo, bytes, cudaMemcpyDeviceToHost);
  return v;
}

std::vector<int32_t> sieve_run::rowinfo(uint32_t ints) const {
  std::vector<int32_t> v(ints);
  cudaMemcpy(v.data(), rs.d_rowinfo, ints * 4u, cudaMemcpyDeviceToHost);
  return v;
}
