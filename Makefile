# make run           builds the five programs and runs the sample job (scripts/run-sample.sh) on the CPU device
# make test          builds everything and runs every test
# make cuda          builds the programs for real GPUs with nvcc (where it is installed)
# make test-cuda     builds the programs, tests and benchmarks for real GPUs (one architecture,
#                    CUDA_ARCH, plus its PTX for newer GPUs) and runs the tests on the GPU
# make test-i386     builds the i386 programs and runs the tests on them
# make test-portable-limbs  runs the limb and residue tests with the plain C++ 64-bit
#                    limb operations instead of the x86-64 ones
# make test-windows  cross-builds the Windows programs (x86-64 and i386) and runs the
#                    end-to-end tests on them under Wine
BUILD ?= build
JOBS ?= $(shell nproc)
# compute capability of the CUDA variant's code for tests: 7.5 and its PTX run on every
# GPU the toolkit supports
CUDA_ARCH ?= 75
NVCC ?= $(firstword $(wildcard /usr/local/cuda/bin/nvcc) $(shell command -v nvcc 2>/dev/null))

.PHONY: setup setup-cross build run test test-portable-limbs cuda test-cuda i386 test-i386 windows test-windows clean

setup:
	@scripts/setup.sh

setup-cross:
	@scripts/setup.sh cross

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	scripts/run-sample.sh $(BUILD)

test: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-portable-limbs: setup
	cmake -S . -B $(BUILD)-portable -DZORV_PORTABLE_LIMBS=ON -DZORV_BENCH=OFF >/dev/null
	cmake --build $(BUILD)-portable -j $(JOBS) --target limb_arith_test $(addprefix residue_arith_test_b,3 5 6 10 12)
	cd $(BUILD)-portable && ctest -j $(JOBS) --output-on-failure -R 'LimbArith|ResidueArithmetic'

cuda: setup
	@if [ -z "$(NVCC)" ]; then echo "nvcc not found: the CUDA build is skipped"; exit 0; fi; \
	cmake -S . -B $(BUILD)-cuda -DZORV_CUDA=ON -DZORV_TESTS=OFF -DZORV_BENCH=OFF \
	      -DCMAKE_CUDA_COMPILER=$(NVCC) >/dev/null && cmake --build $(BUILD)-cuda -j $(JOBS)

test-cuda: setup
	@if [ -z "$(NVCC)" ]; then echo "nvcc not found: the CUDA tests are skipped"; exit 0; fi; \
	cmake -S . -B $(BUILD)-cuda-test -DZORV_CUDA=ON -DCMAKE_CUDA_ARCHITECTURES=$(CUDA_ARCH) \
	      -DCMAKE_CUDA_COMPILER=$(NVCC) >/dev/null && cmake --build $(BUILD)-cuda-test -j $(JOBS) && \
	$(BUILD)-cuda-test/tests/gpu_check && cd $(BUILD)-cuda-test && ctest -j $(JOBS) --output-on-failure

i386: setup-cross
	cmake -S . -B $(BUILD)-i386 -DCMAKE_TOOLCHAIN_FILE=cmake/i386-linux.cmake -DZORV_BENCH=OFF >/dev/null
	cmake --build $(BUILD)-i386 -j $(JOBS)

test-i386: i386
	cd $(BUILD)-i386 && ctest -j $(JOBS) --output-on-failure

windows: setup-cross
	for arch in x86_64 i686; do \
	  cmake -S . -B $(BUILD)-win-$$arch -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$$arch.cmake \
	        -DZORV_TESTS=OFF -DZORV_BENCH=OFF >/dev/null && cmake --build $(BUILD)-win-$$arch -j $(JOBS) || exit 1; \
	done

test-windows: build windows
	scripts/test-windows.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(BUILD)-portable $(BUILD)-cuda $(BUILD)-cuda-test $(BUILD)-i386 $(BUILD)-win-x86_64 $(BUILD)-win-i686
