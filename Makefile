# make test: install what is missing, build every preset, run every test.
# make run:  build the firmware and run it on the emulated STM32F405; standard
#            output carries exactly the bytes the board sends on USART2.
# make fuzz: each fuzz target for FUZZ_SECONDS seconds (default 60), at once.
PRESETS := host host-asan fuzz firmware
FUZZ_SECONDS ?= 60

.PHONY: all test run fuzz deps build clean

all: build

deps:
	@bash scripts/install-deps.sh >&2

build: deps
	@set -e; for p in $(PRESETS); do \
	  cmake --preset $$p >&2 && cmake --build --preset $$p >&2; \
	done

# Each preset's workflow configures, builds and runs its tests; a failure in
# one does not keep the others from running.
test: deps
	@failed=""; for p in $(PRESETS); do \
	  cmake --workflow --preset $$p || failed="$$failed $$p"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: failures in:$$failed" >&2; exit 1; fi

run: deps
	@cmake --preset firmware >&2 && cmake --build --preset firmware --target tessel_fw >&2
	@python3 tools/qemu_run.py build/firmware/tessel_fw.elf

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf build
