# make run   - installs what is missing, builds and starts Quillary
# make test  - installs what is missing, builds with sanitizers and runs every test
# make install - builds Quillary and installs it under PREFIX (default /usr/local)
# make bench - builds and runs the benchmarks
# make fuzz  - runs the font name readers' fuzzers for FUZZ_SECONDS each

BUILD_DIR      ?= build
RUN_BUILD_DIR  ?= build-release
PREFIX         ?= /usr/local
FUZZ_SECONDS   ?= 60
JOBS           ?= $(shell nproc)

# A compiler cache, where the machine has one, makes a build from a fresh
# checkout of sources built before quick. Paths are hashed relative to the
# checkout, so another clone of the same sources hits the same entries.
CCACHE   := $(shell command -v ccache 2>/dev/null)
LAUNCHER := $(if $(CCACHE),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := true

# Debian packages the build, the tests and the program need.
DEBS := cmake make g++ pkgconf qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libgl-dev \
        libfontconfig-dev libfreetype-dev fontconfig sqlite3 poppler-utils \
        fonts-dejavu-core fonts-liberation2 fonts-cantarell fonts-noto-core fonts-wqy-microhei \
        desktop-file-utils strace bindfs libfuse-dev lld

.PHONY: all deps configure build test run install bench fuzz clean

all: build

deps:
	@missing=$$(for p in $(DEBS); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" = 0 ]; then \
	    echo "Installing: $$missing"; \
	    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing || exit 1; \
	  else \
	    echo "Missing packages. Run:"; echo "  sudo apt-get install -y $$missing"; exit 1; \
	  fi; \
	fi

configure: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DQUILLARY_SANITIZE=ON $(LAUNCHER)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

run: deps
	cmake -S . -B $(RUN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARY_BUILD_TESTS=OFF $(LAUNCHER)
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS) --target quillary
	$(RUN_BUILD_DIR)/bin/quillary

install: deps
	cmake -S . -B $(RUN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARY_BUILD_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(LAUNCHER)
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS) --target quillary
	cmake --install $(RUN_BUILD_DIR)

bench: deps
	cmake -S . -B $(RUN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLARY_BUILD_TESTS=OFF $(LAUNCHER)
	cmake --build $(RUN_BUILD_DIR) -j $(JOBS) --target benchmarks
	cmake --build $(RUN_BUILD_DIR) --target run-benchmarks

fuzz: deps
	@command -v clang++ >/dev/null && ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || \
	  { echo "The fuzzers need clang and libFuzzer: apt-get install -y clang libclang-rt-14-dev"; exit 1; }
	CC=clang CXX=clang++ cmake -S fuzz -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-fuzz -j $(JOBS)
	build-fuzz/make_fuzz_seeds build-fuzz/corpus
	build-fuzz/make_fuzz_seeds build-fuzz/corpus-familynames
	build-fuzz/fuzz_truetypefullname -max_total_time=$(FUZZ_SECONDS) -timeout=10 -dict=fuzz/sfnt.dict \
	  -artifact_prefix=build-fuzz/ build-fuzz/corpus
	build-fuzz/fuzz_sfntfamilynames -max_total_time=$(FUZZ_SECONDS) -timeout=10 -dict=fuzz/sfnt.dict \
	  -artifact_prefix=build-fuzz/familynames- build-fuzz/corpus-familynames

clean:
	rm -rf $(BUILD_DIR) $(RUN_BUILD_DIR) build-fuzz
