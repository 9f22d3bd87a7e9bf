# Veltrix: one command for the main job (make demo), one for every test (make test).
# Both install what they need on a fresh Debian machine first.

BUILD   := build
OUT     := out
JOBS    ?= $(shell nproc)
RUNTIME := $(BUILD)/runtime

.PHONY: all deps build stubs host maven runtime sample test demo dist clean format

all: build

deps:
	@bash scripts/install-deps.sh
	@bash scripts/fetch-zstd.sh $(BUILD)/third_party/zstd

host: deps
	cmake -S . -B $(BUILD)/host -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD)/host -j $(JOBS)
	@mkdir -p $(OUT)
	cp $(BUILD)/host/veltrix $(OUT)/veltrix

stubs: host
	cmake -S . -B $(BUILD)/x64 -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DVELTRIX_RCGEN=$(abspath $(BUILD)/host/rcgen) >/dev/null
	cmake --build $(BUILD)/x64 -j $(JOBS)
	cmake -S . -B $(BUILD)/x86 -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DVELTRIX_RCGEN=$(abspath $(BUILD)/host/rcgen) >/dev/null
	cmake --build $(BUILD)/x86 -j $(JOBS)
	@mkdir -p $(OUT)/tools
	cp $(BUILD)/x64/veltrix.exe $(OUT)/veltrix-x64.exe
	cp $(BUILD)/x86/veltrix.exe $(OUT)/veltrix-x86.exe
	cp $(BUILD)/x64/veltrix-console.exe $(OUT)/veltrix-x64-console.exe
	cp $(BUILD)/x64/veltrix-pack.exe $(OUT)/veltrix.exe
	cp $(BUILD)/x86/veltrix-console.exe $(OUT)/veltrix-x86-console.exe
	cp $(BUILD)/x64/veltrix-runtime.exe $(OUT)/veltrix-x64-runtime.exe
	cp $(BUILD)/x86/veltrix-runtime.exe $(OUT)/veltrix-x86-runtime.exe
	cp $(BUILD)/x64/veltrix-runtime-console.exe $(OUT)/veltrix-x64-runtime-console.exe
	cp $(BUILD)/x86/veltrix-runtime-console.exe $(OUT)/veltrix-x86-runtime-console.exe
	cp $(BUILD)/x64/uidriver.exe $(BUILD)/x64/aclcheck.exe $(BUILD)/x64/fakejvm.dll $(BUILD)/x64/fakejvm_noargs.dll $(OUT)/tools/
	cp $(BUILD)/x64/vx_helper.dll $(BUILD)/x64/vx_native.dll $(BUILD)/x64/planted.dll $(OUT)/tools/
	cp $(BUILD)/x86/fakejvm.dll $(OUT)/tools/fakejvm-x86.dll

# The Maven plugin, carrying the packers and stubs, installed into the local
# Maven repository.
maven: stubs
	@bash scripts/build-maven-plugin.sh

build: stubs maven

runtime: deps
	@bash scripts/fetch-runtime.sh $(RUNTIME)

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
