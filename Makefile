# Two entry points for a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench clean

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

# The window benchmarks draw a shown 1920 x 1080 window on a virtual X display.
bench: build
	xvfb-run -a -s "-screen 0 1920x1080x24" ./bench/compare --build-dir $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
