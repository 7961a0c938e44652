# Two entry points for a fresh Debian 12 machine: `make run` and `make test`; and the
# Debian package: `make package` (build-package/solvanta_VERSION_ARCH.deb) and
# `make package-check` (the package built, then lintian).
BUILD_DIR ?= build
PACKAGE_DIR ?= build-package
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
# The fuzz build: clang with AddressSanitizer and UndefinedBehaviorSanitizer, only the
# fuzz targets and what they need. `make fuzz` runs each target FUZZ_SECONDS; `make
# test` ends with a short run of TEST_FUZZ_SECONDS each.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 600
TEST_FUZZ_SECONDS ?= 20

.PHONY: deps configure build run test bench package package-check clean fuzz-build fuzz

deps:
	./scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	./$(BUILD_DIR)/src/app/solvanta

# Every test, then every test again under a decimal-comma locale (de_DE.UTF-8, which
# the build generates into $(BUILD_DIR)/locale): numbers must read and write the same.
test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE bench
	@if [ -d $(BUILD_DIR)/locale/de_DE.UTF-8 ]; then \
	  echo "make test: the whole suite again under LC_ALL=de_DE.UTF-8"; \
	  cd $(BUILD_DIR) && LOCPATH=$$PWD/locale LC_ALL=de_DE.UTF-8 QT_QPA_PLATFORM=offscreen \
	    ctest --output-on-failure -j $(JOBS) -LE bench; \
	else \
	  echo "make test: no decimal-comma locale in $(BUILD_DIR)/locale (localedef or the locales package missing)" >&2; \
	  exit 1; \
	fi
	$(MAKE) fuzz FUZZ_SECONDS=$(TEST_FUZZ_SECONDS)

fuzz-build: deps
	@if [ ! -f $(FUZZ_DIR)/build.ninja ]; then \
	  cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	    -DSOLVANTA_SANITIZE=address,undefined -DSOLVANTA_FUZZ=ON \
	    -DSOLVANTA_BUILD_TESTS=OFF -DSOLVANTA_BUILD_BENCH=OFF; \
	fi
	cmake --build $(FUZZ_DIR) --target solvanta_fuzzers -j $(JOBS)

fuzz: fuzz-build
	./scripts/run-fuzzers --build-dir $(FUZZ_DIR) --seconds $(FUZZ_SECONDS)

# The window benchmarks draw a shown 1920 x 1080 window on a virtual X display.
bench: build
	xvfb-run -a -s "-screen 0 1920x1080x24" ./bench/compare --build-dir $(BUILD_DIR)

# A release build of the programs alone, installed under /usr, with Debian's hardening
# flags (all of them, immediate binding included); CPack strips the programs and asks
# dpkg-shlibdeps for the library packages.
package: export DEB_BUILD_MAINT_OPTIONS = hardening=+all
package: deps
	cmake -S . -B $(PACKAGE_DIR) -G Ninja $(CMAKE_FLAGS) \
	  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DSOLVANTA_BUILD_TESTS=OFF -DSOLVANTA_BUILD_BENCH=OFF -DSOLVANTA_GOES_READER_FROM_BUILD=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package
	@ls -l $(PACKAGE_DIR)/solvanta_*.deb

# lintian takes a minute or two, so it runs here rather than in `make test`.
package-check: package
	lintian --fail-on error --display-info $(PACKAGE_DIR)/solvanta_*.deb

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_DIR) $(PACKAGE_DIR)
