# Candidates tested per second by the factor-test kernels on the CPU device,
# beside GMP's mpz_powm on the same candidates. Run it once as it is (all
# cores) and once with ZORV_CPU_THREADS=1 (one core).
zorv_add_bench(NAME bench_factor_kernels SOURCES factor_kernels_bench.cpp GMP)
