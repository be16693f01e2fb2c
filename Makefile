# The project's front door: `make`, `make test`, `make demo`, `make install`;
# `make test-cross ARCH=aarch64|armhf|s390x` for other CPUs under qemu-user;
# `make release` and `make test-release` for the downloads in dist/;
# `make test-fresh` for the README's two commands on a fresh Debian root.
BUILD ?= build
BUILD_ASAN ?= build-asan
BUILD_FUZZ ?= build-fuzz
BUILD_BENCH ?= build-bench
BUILD_DEB ?= build-deb
BUILD_WIN ?= build-win
BUILD_RELEASE ?= build-release
DIST ?= dist
WIN_TOOLCHAIN := $(CURDIR)/cmake/toolchains/mingw-w64.cmake
FUZZ_SECONDS ?= 30
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
ARCH ?= aarch64
CROSS_ARCHES := aarch64 armhf s390x
BUILD_CROSS ?= build-cross-$(ARCH)
# The Debian package's architecture; a cross build gives its own, with
# DEB_CMAKE_ARGS naming its toolchain file and a BUILD_DEB of its own.
DEB_ARCH ?= $(shell dpkg --print-architecture 2>/dev/null)
DEB_CMAKE_ARGS ?=

# The tools each target needs: tools/install-deps.sh checks them and installs
# what is missing (as root, or through sudo -n), or prints the apt-get command
# to run and stops. NO_INSTALL=1, or an empty DEPS=, installs nothing: for a
# packager's build root, where nothing may be fetched, a missing tool is that
# printed command and a failure. DEPS names the groups `make deps` checks.
ifeq ($(origin DEPS),undefined)
DEPS := native
else ifeq ($(strip $(DEPS)),)
override DEPS := native
NO_INSTALL := 1
endif
NO_INSTALL ?=
export NO_INSTALL

.PHONY: all build deps test test-asan test-cross fuzz bench demo install package test-package clean windows test-windows \
  release test-release ci-small test-shared test-fresh

all: build

build:
	@tools/install-deps.sh build
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIVER_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# make deps DEPS="package windows": any of the script's groups.
deps:
	@tools/install-deps.sh $(DEPS)

# --no-tests=error: a build configured without GoogleTest has no tests, and
# that is a failure, not a pass. The cases skipped here (those that need root,
# run as another user) are named at the end, with their reasons.
test:
	@tools/install-deps.sh native
	@$(MAKE) --no-print-directory build
	@status=0; ctest --test-dir $(BUILD) --output-on-failure --no-tests=error -j $(JOBS) || status=$$?; \
	  skips=$$(tools/test-skips.sh $(BUILD)); \
	  if [ -n "$$skips" ]; then echo "Skipped here:"; echo "$$skips"; fi; \
	  exit $$status

# The README's two commands on a fresh Debian 12 root, as root: see
# tools/test-fresh.sh.
test-fresh:
	tools/test-fresh.sh

# A game directory on shared file systems (root, /dev/fuse): a GlusterFS
# volume served from this machine and mounted twice, two clients as two
# machines would be, and two bindfs mounts beside it, all in namespaces of
# their own (tests/blackbox/test_several_machines.py).
test-shared:
	@tools/install-deps.sh shared
	@$(MAKE) --no-print-directory build
	OSKIVER=$(abspath $(BUILD))/oskiver OSKIVER_DB=$(abspath $(BUILD))/oskiver-db \
	  python3 tests/blackbox/test_several_machines.py -v

test-asan:
	@tools/install-deps.sh asan
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DOSKIVER_SANITIZE=ON -DOSKIVER_WERROR=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure --no-tests=error -j $(JOBS)

# A cross build for ARCH with Debian's cross compiler; its unit tests and
# black-box tests run under qemu-user, and its records and output are compared
# with those of the native build, which is built first.
test-cross:
	@case " $(CROSS_ARCHES) " in *" $(ARCH) "*) ;; \
	  *) echo "make test-cross: ARCH must be one of $(CROSS_ARCHES), not '$(ARCH)'" >&2; exit 2;; esac
	@tools/install-deps.sh cross-$(ARCH)
	@$(MAKE) --no-print-directory build
	@cmake -S . -B $(BUILD_CROSS) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/toolchains/$(ARCH).cmake \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIVER_WERROR=ON -DOSKIVER_NATIVE=$(abspath $(BUILD))/oskiver >/dev/null
	@cmake --build $(BUILD_CROSS) -j $(JOBS)
	@ctest --test-dir $(BUILD_CROSS) -N -R '^blackbox\.test_cross$$' | grep -q "Total Tests: 1" || \
	  { echo "make test-cross: $(BUILD_CROSS) has no black-box tests to run under qemu" >&2; exit 1; }
	ctest --test-dir $(BUILD_CROSS) --output-on-failure --no-tests=error -j $(JOBS)
	@skips=$$(tools/test-skips.sh $(BUILD_CROSS)); \
	  echo "Skipped under qemu ($(ARCH)):"; echo "$${skips:-  nothing}"

# libFuzzer targets (clang), each run for FUZZ_SECONDS from tests/fuzz/corpus/.
fuzz:
	@tools/install-deps.sh fuzz
	@cmake -S . -B $(BUILD_FUZZ) -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOSKIVER_FUZZ=ON -DOSKIVER_TESTS=OFF -DOSKIVER_WERROR=ON >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) tools/fuzz.sh $(BUILD_FUZZ)

# The cost of a run against /bin/true, its system calls and peak memory.
bench:
	@tools/install-deps.sh bench
	tools/bench.sh $(BUILD_BENCH)

demo:
	@tools/install-deps.sh demo
	@$(MAKE) --no-print-directory build
	@python3 tools/make_demo.py $(BUILD)/demo
	cd $(BUILD)/demo && ../oskiver-db build "$(CURDIR)/docs/demo-messages.txt" MSGS.DAT
	cd $(BUILD)/demo && ../oskiver F:-4 I:MSGS.DAT
	cd $(BUILD)/demo && ../oskiver-db posts --last 1

# Windows, cross-compiled with MinGW-w64: oskiver.exe, oskiver-db.exe and
# the zip in $(BUILD_WIN).
windows:
	@tools/install-deps.sh windows
	@cmake -S . -B $(BUILD_WIN) -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOSKIVER_TESTS=OFF -DOSKIVER_WERROR=ON >/dev/null
	@cmake --build $(BUILD_WIN) -j $(JOBS)

# The unit tests (built with the POSIX-thread compiler, which GoogleTest
# needs) and the black-box tests, all run under Wine in a prefix of their own;
# the POSIX build is built too, for the tests that compare the two.
test-windows: windows build
	@cmake -S . -B $(BUILD_WIN)/unit -DCMAKE_TOOLCHAIN_FILE=$(WIN_TOOLCHAIN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DOSKIVER_MINGW_THREADS=posix -DOSKIVER_WERROR=ON >/dev/null
	@cmake --build $(BUILD_WIN)/unit -j $(JOBS) --target unit_tests
	OSKIVER_NATIVE=$(CURDIR)/$(BUILD)/oskiver tools/wine-run.sh $(BUILD_WIN) tools/test-windows.sh $(BUILD_WIN)

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# .ci/run, every stage, as a small CI machine runs it: pinned to two of this
# machine's CPUs (CI_CPUS), two jobs, CI set, and none of this make's own
# settings passed on.
CI_CPUS ?= 0,1
ci-small:
	@command -v taskset >/dev/null 2>&1 || \
	  { echo "make ci-small: taskset is missing; install it with: apt-get install util-linux" >&2; exit 1; }
	taskset -c $(CI_CPUS) env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL CI=true JOBS=2 .ci/run

# The Debian package $(BUILD)/oskiver_<version>_<arch>.deb, built in its own
# tree with Debian's build flags (hardening on, and the source folder mapped
# away so that any clone gives the same package).
package:
	@tools/install-deps.sh package
	@command -v dpkg-buildflags >/dev/null 2>&1 || \
	  { echo "make package: dpkg-buildflags is missing; install it with: apt-get install dpkg-dev" >&2; exit 1; }
	@export DEB_BUILD_MAINT_OPTIONS="hardening=+all reproducible=+all"; \
	  cmake -S . -B $(BUILD_DEB) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOSKIVER_TESTS=OFF -DOSKIVER_WERROR=ON \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)" $(DEB_CMAKE_ARGS) >/dev/null
	@cmake --build $(BUILD_DEB) -j $(JOBS)
	@mkdir -p $(BUILD)
	tools/build-deb.sh $(BUILD_DEB) $(BUILD) $(DEB_ARCH)

# Builds the package, checks it with lintian, installs, runs and removes it (root).
test-package:
	@tools/install-deps.sh package
	BUILD=$(BUILD) python3 tests/package/test_package.py

# Every download of a release in $(DIST), built from the committed tree in
# $(BUILD_RELEASE): the three Debian packages, the Windows zip, the source
# archive and SHA256SUMS (tools/release.sh says what and how).
release:
	@tools/install-deps.sh release
	tools/release.sh $(DIST) $(BUILD_RELEASE) $(JOBS)

# Each download of $(DIST) checked as its user meets it (as root: it
# installs and removes the amd64 package), and the release made again from
# a new clone of its commit, at another time, which must give the same bytes.
test-release:
	@tools/install-deps.sh release
	DIST=$(DIST) BUILD_RELEASE=$(BUILD_RELEASE) JOBS=$(JOBS) python3 tests/release/test_release.py

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_FUZZ) $(BUILD_BENCH) $(BUILD_DEB) $(BUILD_WIN) $(addprefix build-cross-,$(CROSS_ARCHES)) \
	  $(BUILD_RELEASE) $(DIST)
