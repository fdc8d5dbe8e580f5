# Entry points. `make run` and `make test` set up everything they need on a fresh Debian 12 machine.
SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: deps build web daemon native test run stack bench clean

deps:
	@scripts/deps.sh

build: web daemon native

web:
	npm run build -w apps/desktop

# The daemon stand-in as one executable file: build/standins/quillbeck-daemon (shipped in the app,
# packed by the update server).
daemon:
	npm run build -w standins/daemon

native:
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: deps build
	@scripts/test.sh

run: deps build
	@scripts/run.sh

stack: deps build
	@scripts/stack.sh

bench: deps web
	@JOBS=$(JOBS) scripts/bench.sh

clean:
	rm -rf $(BUILD) apps/desktop/dist
