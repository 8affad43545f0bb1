# rawconv: `make demo` and `make test` do everything on a fresh Debian machine.
.PHONY: all build test demo bench quality screenshots fuzz install clean python

JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

all: build

# The shipped products, collected under dist/.
build:
	@scripts/install-deps.sh demo
	cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_DIST_DIR=$(CURDIR)/dist/linux-x86_64 \
	      -DRAWCONV_REQUIRE_GSTREAMER=ON
	cmake --build build/native -j $(JOBS)
	cmake -S . -B build/win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
	      -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAWCONV_DIST_DIR=$(CURDIR)/dist/win32
	cmake --build build/win32 -j $(JOBS)

# The Python package: a wheel for /usr/bin/python3 in dist/python/ (scripts/build-python.sh).
python:
	@scripts/install-deps.sh python
	@JOBS=$(JOBS) scripts/build-python.sh

# Every test of both targets: native, valgrind, ASan+UBSan, and Windows under Wine.
test:
	@scripts/test-all.sh

demo: build
	@scripts/demo.sh

# Resampling quality beside libsoxr, libsamplerate and speexdsp: docs/quality.md and docs/quality/.
quality:
	@scripts/quality.sh

# Pictures of the real configuration dialog under Wine in four languages (docs/dialog-*.png).
screenshots:
	@scripts/screenshots.sh

# Benchmarks, natively, with Google Benchmark; speeds beside memcpy (or another floor) of the same run.
bench:
	@scripts/bench.sh

# Every fuzz target for FUZZ_SECONDS (default 60) each, its corpus kept in build/fuzz/corpus/.
fuzz:
	@scripts/install-deps.sh fuzz
	@JOBS=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

# The tool, the plug-in library, the engine library, its header and its pkg-config file, and the
# GStreamer element in $(PREFIX)/lib/gstreamer-1.0/.
install: build
	cmake --install build/native --prefix $(PREFIX)

clean:
	rm -rf build dist
