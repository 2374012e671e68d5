# Two entry points for a fresh Debian machine: `make test` and `make demo`.
# Both install missing Debian packages (only when something is missing), configure, build and run.

SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build/release
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

DEB_PACKAGES := cmake ninja-build g++ clang libclang-rt-14-dev pkg-config \
  libpugixml-dev nlohmann-json3-dev libcurl4-openssl-dev libzip-dev libssl-dev \
  libsqlite3-dev libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev \
  curl python3 clang-format lld zlib1g-dev

.PHONY: deps configure build test test-asan test-tsan bench demo format clean

deps:
	@missing=""; for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi

# Line tables (-g1, -gline-tables-only) are all that profiles and sanitizer stack traces need,
# and cost far less to compile than full debug information on a 2-core machine. LLVM's linker
# links in a third of the time of the GNU one.
LINK_LLD := -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld \
  -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLMCSA_WERROR=ON \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" $(LINK_LLD)

configure: deps $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# Address + undefined behaviour sanitizers, with clang so the fuzz targets build too.
test-asan: deps
	[ -f $(ASAN_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(ASAN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DPLMCSA_WERROR=ON -DPLMCSA_SANITIZE=address,undefined -DPLMCSA_FUZZ=ON -DPLMCSA_BENCH=OFF \
	  $(LINK_LLD)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# Thread sanitizer over the tests labelled "threads". The simulator they start is the optimised
# build's (docs/building.md).
test-tsan: configure
	cmake --build $(BUILD) -j $(JOBS) --target plmcsa-platform-sim
	[ -f $(TSAN_BUILD)/build.ninja ] || CC=clang CXX=clang++ cmake -S . -B $(TSAN_BUILD) -G Ninja \
	  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DPLMCSA_WERROR=ON -DPLMCSA_SANITIZE=thread -DPLMCSA_BENCH=OFF \
	  -DPLMCSA_TEST_SIM=$(CURDIR)/$(BUILD)/bin/plmcsa-platform-sim $(LINK_LLD)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target plmcsa_threads_tests
	cd $(TSAN_BUILD) && TSAN_OPTIONS="suppressions=$(CURDIR)/tests/tsan.supp" \
	  ctest --output-on-failure -j $(JOBS) -L threads --timeout 600

bench: build
	scripts/bench.sh $(BUILD)

demo: build
	scripts/demo.sh $(BUILD)

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
