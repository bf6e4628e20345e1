zorv_add_bench(NAME bench_class SOURCES class_bench.cpp)
