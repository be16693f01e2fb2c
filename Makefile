# The project's front door: `make`, `make test`, `make demo`, `make install`.
BUILD ?= build
BUILD_ASAN ?= build-asan
PREFIX ?= /usr/local
DESTDIR ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build test test-asan demo install clean

all: build

build:
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	@cmake -S . -B $(BUILD_ASAN) -DCMAKE_BUILD_TYPE=Debug -DOSKIVER_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	ctest --test-dir $(BUILD_ASAN) --output-on-failure -j $(JOBS)

demo: build
	@python3 tools/make_demo.py $(BUILD)/demo
	cd $(BUILD)/demo && ../oskiver-db build "$(CURDIR)/docs/demo-messages.txt" MSGS.DAT
	cd $(BUILD)/demo && ../oskiver F:-4 I:MSGS.DAT
	cd $(BUILD)/demo && ../oskiver-db posts --last 1

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(BUILD_ASAN)
