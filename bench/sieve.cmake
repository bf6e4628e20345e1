zorv_add_bench(NAME bench_sieve SOURCES sieve_bench.cpp)
