# make run   builds the five programs and runs the sample job (scripts/run-sample.sh) on the CPU device
# make test  builds everything and runs every test
# make cuda  builds the programs for real GPUs with nvcc (where it is installed)
BUILD ?= build
JOBS ?= $(shell nproc)
NVCC ?= $(firstword $(wildcard /usr/local/cuda/bin/nvcc) $(shell command -v nvcc 2>/dev/null))

.PHONY: setup build run test cuda clean

setup:
	@scripts/setup.sh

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

clean:
	rm -rf $(BUILD) $(BUILD)-cuda
