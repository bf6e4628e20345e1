# The per-class loop beside a plain GMP program over the same candidates, for
# each case of the program of base 3 and of base 10.
zorv_add_bench(NAME bench_program3 SOURCES program_bench.cpp GMP BASE 3
               CPU_DEVICE_ONLY "compares the CPU device with GMP on the same cores")
zorv_add_bench(NAME bench_program10 SOURCES program_bench.cpp GMP BASE 10
               CPU_DEVICE_ONLY "compares the CPU device with GMP on the same cores")
