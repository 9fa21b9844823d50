# The two set-up commands: `make run` and `make test`.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
DEMO := build/demo

.PHONY: run test build deps demo clean

deps:
	@scripts/deps.sh

build: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKVR_TESTS=OFF >/dev/null
	@cmake --build build -j $(JOBS)

demo: build
	@scripts/make-demo.sh build $(DEMO)

run: demo
	./build/kvr $$(cat $(DEMO)/args)

test: deps
	@cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DKVR_WERROR=ON >/dev/null
	@cmake --build build-test -j $(JOBS)
	@cd build-test && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-test build-asan build-fuzz
