# Two entry points for a fresh Debian 12 machine: `make run` and `make test`; and the
# Debian package: `make package` (build-package/solvanta_VERSION_ARCH.deb) and
# `make package-check` (the package built, then lintian).
BUILD_DIR ?= build
PACKAGE_DIR ?= build-package
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench package package-check clean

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

test: build
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) -LE bench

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
	  -DSOLVANTA_BUILD_TESTS=OFF -DSOLVANTA_BUILD_BENCH=OFF \
	  -DCMAKE_CXX_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CXXFLAGS)" \
	  -DCMAKE_C_FLAGS="$$(dpkg-buildflags --get CPPFLAGS) $$(dpkg-buildflags --get CFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$(dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_DIR) -j $(JOBS) --target package
	@ls -l $(PACKAGE_DIR)/solvanta_*.deb

# lintian takes a minute or two, so it runs here rather than in `make test`.
package-check: package
	lintian --fail-on error --display-info $(PACKAGE_DIR)/solvanta_*.deb

clean:
	rm -rf $(BUILD_DIR) $(PACKAGE_DIR)
