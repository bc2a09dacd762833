# The README's commands: `make run`, `make test`, `make bench` and `make screenshots`.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test bench run clean tsan screenshots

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

# ThreadSanitizer build of the tests in build-tsan (not part of CI). It runs
# the tests whose names match TSAN_TESTS (a ctest regex; empty runs them all).
TSAN_TESTS ?= ThumbnailService|BackgroundPass|ThumbnailDelivery|Pipeline|ImageMemoryCache|SerialQueue|WorkerPool|ManualMainQueue
TSAN_FLAGS = -fsanitize=thread -fno-omit-frame-pointer
tsan: deps
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORVANE_BENCH=OFF \
		-DCMAKE_CXX_FLAGS="$(TSAN_FLAGS)" -DCMAKE_C_FLAGS="$(TSAN_FLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target PlatformTests VitrineCoreTests
	@cd build-tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan.supp" \
		ctest --output-on-failure -j $(JOBS) $(if $(TSAN_TESTS),-R '$(TSAN_TESTS)')

run: build
	@if [ -x $(BUILD)/bin/quorvane ]; then $(BUILD)/bin/quorvane; \
	else echo "Qt 6.4 was not found, so the desktop program was not built; the core library and build/bin/vitrine-mcp are."; fi

# Pictures of the program's states in both appearances, on a generated
# library, under a private X server and session bus: build/screenshots/.
# SCENES picks some by a regular expression.
SCENES ?=
screenshots: build
	@rm -rf $(BUILD)/screenshots
	@dbus-run-session --config-file=tests/Vitrine/support/private-bus.conf -- \
		xvfb-run -a -s "-screen 0 2560x1600x24" \
		$(BUILD)/bin/quorvane-screenshots --out $(BUILD)/screenshots $(if $(SCENES),--only '$(SCENES)')

clean:
	rm -rf $(BUILD) build-asan build-tsan
