# Veltrix: one command for the main job (make demo), one for every test (make test).
# Both install what they need on a fresh Debian machine first.

BUILD   := build
OUT     := out
JOBS    ?= $(shell nproc)
RUNTIME := $(BUILD)/runtime
# The second real runtime the tests run on: Java 25, the current LTS.
RUNTIME25 := $(BUILD)/runtime25

.PHONY: all deps build stubs host wasm maven runtime sample test demo dist clean format

all: build

deps:
	@bash scripts/install-deps.sh
	@bash scripts/fetch-zstd.sh $(BUILD)/third_party/zstd
	@bash scripts/fetch-zlib.sh $(BUILD)/third_party/zlib

host: deps
	cmake -S . -B $(BUILD)/host -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)/host -j $(JOBS)
	cmake --install $(BUILD)/host --prefix $(OUT) >/dev/null

stubs: host
	cmake -S . -B $(BUILD)/x64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DVELTRIX_RCGEN=$(abspath $(BUILD)/host/rcgen) >/dev/null
	cmake --build $(BUILD)/x64 -j $(JOBS)
	cmake -S . -B $(BUILD)/x86 -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVELTRIX_RCGEN=$(abspath $(BUILD)/host/rcgen) >/dev/null
	cmake --build $(BUILD)/x86 -j $(JOBS)
	# The stubs by word size, the Windows packer and the test tools (cmake/windows.cmake says which).
	cmake --install $(BUILD)/x64 --prefix $(OUT) >/dev/null
	cmake --install $(BUILD)/x86 --prefix $(OUT) >/dev/null

# The packer as a WebAssembly module (wasm32-wasi), which the plugins run in
# the build's JVM on hosts without a native packer.
wasm: deps
	cmake -S . -B $(BUILD)/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake >/dev/null
	cmake --build $(BUILD)/wasm -j $(JOBS)

# The Maven plugin, carrying the packers and stubs, installed into the local
# Maven repository.
maven: stubs wasm
	@bash scripts/build-maven-plugin.sh

build: stubs maven

runtime: deps
	@bash scripts/fetch-runtime.sh $(RUNTIME)
	@bash scripts/fetch-runtime.sh $(RUNTIME25) 25.0.2.1

sample: deps
	@bash scripts/build-sample.sh $(OUT)/sample

test: build runtime sample
	# The packer's own tests first (seconds, no Wine), then everything else.
	cd $(BUILD)/host && ctest --output-on-failure -L packer && ctest --output-on-failure -LE packer

dist: build
	@bash scripts/dist.sh $(OUT)/dist

demo: build runtime sample
	@bash scripts/demo.sh

format:
	clang-format-14 -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(OUT)
