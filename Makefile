# The README's commands: `make run`, `make test`, and `make bench`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test bench run clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/bench/bench_*; do [ -x "$$b" ] && echo "== $$b" && "$$b"; done

run: build
	@if [ -x $(BUILD)/Vitrine/quorvane ]; then $(BUILD)/Vitrine/quorvane; \
	else echo "The desktop program is not built yet; the core library and its tests are."; fi

clean:
	rm -rf $(BUILD) build-asan
