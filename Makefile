# The project's front door: `make`, `make test`, `make demo`, `make install`.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
BUILD_BENCH ?= build-bench
FUZZ_SECONDS ?= 30
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

# The tools each target needs: tools/install-deps.sh checks them and installs
# what is missing (as root, or through sudo -n), or prints the apt-get command
# to run and stops.
DEPS ?= native

.PHONY: all build deps test test-asan fuzz bench demo install clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# make deps DEPS="package windows": any of the script's groups.
deps:
	@tools/install-deps.sh $(DEPS)

# --no-tests=error: a build configured without GoogleTest has no tests, and
# that is a failure, not a pass.
test:
	@tools/install-deps.sh native
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS)

test-asan:
	@tools/install-deps.sh asan
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DOSKIVER_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure --no-tests=error -j $(JOBS)

# libFuzzer targets (clang), each run for FUZZ_SECONDS from tests/fuzz/corpus/.
fuzz:
	@tools/install-deps.sh fuzz
	@cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOSKIVER_FUZZ=ON -DOSKIVER_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh $(BUILD_FUZZ)

# The cost of a run against /bin/true, its system calls and peak memory.
bench:
	tools/bench.sh $(BUILD_BENCH)

demo: build
	@python3 tools/make_demo.py $(BUILD)/demo
	cd $(BUILD)/demo && ../oskiver-db build "$(CURDIR)/docs/demo-messages.txt" MSGS.DAT
	cd $(BUILD)/demo && ../oskiver F:-4 I:MSGS.DAT
	cd $(BUILD)/demo && ../oskiver-db posts --last 1

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_BENCH)
