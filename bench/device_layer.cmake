# Launch and barrier costs of the CPU device; a GPU's are the driver's, not ours.
zorv_add_bench(NAME bench_device_layer SOURCES device_layer_bench.cpp device_layer_kernels.cu
               CPU_DEVICE_ONLY "measures the CPU device's launches and barriers")
