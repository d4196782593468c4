# Entry points: `make run` builds and starts Quillmoth, `make test` builds and runs every test.
BUILD_DIR ?= build
CLANG_DIR ?= build-clang
BENCH_DIR ?= build-bench
JOBS ?= $(shell nproc)

# The versions the house style and the lint settings are written for.
CLANG ?= clang-14
CLANGXX ?= clang++-14
CLANG_FORMAT ?= clang-format-14
RUN_CLANG_TIDY ?= run-clang-tidy-14
# RealtimeSanitizer arrived in clang 20.
RTSAN_CLANG ?= clang-22
RTSAN_CLANGXX ?= clang++-22

CONFIGURE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
CONFIGURE_CLANG = $(CONFIGURE) -DCMAKE_C_COMPILER=$(CLANG) -DCMAKE_CXX_COMPILER=$(CLANGXX) -DQUILLMOTH_BENCH=ON
# Reports name their source lines; any report fails the test that made it.
SYMBOLIZER = $(firstword $(wildcard /usr/bin/llvm-symbolizer-14 /usr/bin/llvm-symbolizer))
SYMBOLIZE = $(if $(SYMBOLIZER),:external_symbolizer_path=$(SYMBOLIZER))
# Leaks are looked for in the unit tests only: the programs that device and window tests start load
# graphics drivers, D-Bus and sound server clients, which leave allocations behind at exit.
ASAN_OPTIONS_FOR = ASAN_OPTIONS=abort_on_error=1:detect_leaks=$(1)$(SYMBOLIZE)
SANITIZER_ENV = \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1$(SYMBOLIZE) \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1$(SYMBOLIZE) \
	RTSAN_OPTIONS=halt_on_error=1$(SYMBOLIZE)

# Sources the tools look at: every C++ file git tracks or would track.
CXX_SOURCES = $(shell git ls-files --cached --others --exclude-standard '*.cpp' '*.hpp')

.PHONY: deps configure build run test clang bench format format-check lint \
	sanitize sanitize-address sanitize-thread sanitize-realtime

deps:
	@bash scripts/install-deps.sh

configure: deps
	$(CONFIGURE) -B $(BUILD_DIR)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# Only the program and the core library it links: the tests are built by `make test`.
run: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quillmoth
	./$(BUILD_DIR)/quillmoth

# Every test with GCC, then the whole tree with clang (the benchmarks too) and its unit tests.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory clang

clang: deps
	$(CONFIGURE_CLANG) -B $(CLANG_DIR)
	cmake --build $(CLANG_DIR) -j $(JOBS)
	ctest --test-dir $(CLANG_DIR) --output-on-failure -j $(JOBS) -L unit

bench: deps
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLMOTH_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench/quillmoth_bench_*; do echo "== $$b"; $$b || exit 1; done

format: deps
	@$(CLANG_FORMAT) -i $(CXX_SOURCES)

format-check: deps
	@$(CLANG_FORMAT) --dry-run --Werror $(CXX_SOURCES)

# clang-tidy with .clang-tidy over every source file in src/, from the clang build's compile commands.
lint: deps
	$(CONFIGURE_CLANG) -B $(CLANG_DIR) > /dev/null
	$(RUN_CLANG_TIDY) -quiet -p $(CLANG_DIR) -j $(JOBS) '^$(CURDIR)/src/.*\.cpp$$'

# Each sanitizer in a build directory of its own; see the README.
sanitize: sanitize-address sanitize-thread sanitize-realtime

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize-address: deps
	$(CONFIGURE) -B build-asan -DQUILLMOTH_SANITIZER=address
	cmake --build build-asan -j $(JOBS)
	$(SANITIZER_ENV) $(call ASAN_OPTIONS_FOR,1) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L unit
	$(SANITIZER_ENV) $(call ASAN_OPTIONS_FOR,0) ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE unit

# The tests that run threads of their own under ThreadSanitizer.
sanitize-thread: deps
	$(CONFIGURE) -B build-tsan -DQUILLMOTH_SANITIZER=thread
	cmake --build build-tsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads

# Every test under RealtimeSanitizer: it watches the functions marked QM_NONBLOCKING (the engine's
# render entry, the device callback, the fallback clock's block) wherever a test reaches them.
sanitize-realtime:
	@bash scripts/install-deps.sh sanitize
	$(CONFIGURE) -B build-rtsan -DQUILLMOTH_SANITIZER=realtime \
		-DCMAKE_C_COMPILER=$(RTSAN_CLANG) -DCMAKE_CXX_COMPILER=$(RTSAN_CLANGXX)
	cmake --build build-rtsan -j $(JOBS)
	$(SANITIZER_ENV) ctest --test-dir build-rtsan --output-on-failure -j $(JOBS)
