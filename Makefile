# make run           builds the five programs and runs the sample job (scripts/run-sample.sh) on the CPU device
# make test          builds everything and runs every test
# make cuda          builds the programs for real GPUs with nvcc (where it is installed)
# make test-i386     builds the i386 programs and runs the tests on them
# make test-windows  cross-builds the Windows programs (x86-64 and i386) and runs the
#                    end-to-end tests on them under Wine
BUILD ?= build
JOBS ?= $(shell nproc)
NVCC ?= $(firstword $(wildcard /usr/local/cuda/bin/nvcc) $(shell command -v nvcc 2>/dev/null))

.PHONY: setup setup-cross build run test cuda i386 test-i386 windows test-windows clean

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

cuda: setup
	@if [ -z "$(NVCC)" ]; then echo "nvcc not found: the CUDA build is skipped"; exit 0; fi; \
	cmake -S . -B $(BUILD)-cuda -DZORV_CUDA=ON -DZORV_TESTS=OFF -DZORV_BENCH=OFF \
	      -DCMAKE_CUDA_COMPILER=$(NVCC) >/dev/null && cmake --build $(BUILD)-cuda -j $(JOBS)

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
	rm -rf $(BUILD) $(BUILD)-cuda $(BUILD)-i386 $(BUILD)-win-x86_64 $(BUILD)-win-i686
