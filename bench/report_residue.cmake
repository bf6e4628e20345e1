zorv_add_bench(NAME bench_report_residue SOURCES report_residue.cpp GMP)
