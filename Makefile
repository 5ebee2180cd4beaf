# make test:  install what is missing, build every preset, run every test.
# make run:   run a program in the firmware on the emulated STM32F405; standard
#             output carries exactly the bytes the board sends on its console.
#             BOARD=name builds for that board (make boards lists them; make
#             image, flash, flash-program, status and debug take it too).
#             PROGRAM=file.bas bakes that program in (default: the built-in
#             one), TIMEOUT=seconds limits the run (default 30). Fails exactly
#             when the program fails; scripts/run.sh gives its exit status.
#             IMAGE=mine.elf|.hex|.bin runs that image as it is, no build.
#             One build or run at a time in a build folder (make image, make
#             web and the others too): a second waits, and says so.
# make tessel-run: build just the host runner, build/host/tessel-run.
# make fuzz:  each fuzz target for FUZZ_SECONDS seconds (default 60), at once;
#             TARGET=name runs that one alone, WORKERS=n with n workers,
#             SECONDS=s for s seconds.
# make bench: benchmarks on the host, instruction counts, the footprint.
# make web, make web-serve: the page that runs the interpreter in a browser.
# make vsix:  the VS Code extension, build/tessel-VERSION.vsix.
# make flash, make flash-program, make monitor, make status, make debug: the
#             board (see README). They act on the image last built, or
#             IMAGE=; none of them builds firmware.
# The web page last: its tests compare with the host tools and the image.
PRESETS := host host-asan fuzz firmware web
FUZZ_SECONDS ?= 60
TIMEOUT ?= 30
PREFIX ?= /usr/local
DEVICE ?= /dev/ttyACM0
# The image the board tools take: the board's build's (build/firmware for
# the default board, build/firmware-NAME for another).
DEFAULT_BOARD := $(shell sed -n 's/^set(TESSEL_DEFAULT_BOARD \([A-Za-z0-9_-]*\))$$/\1/p' cmake/boards.cmake)
ifeq ($(origin IMAGE),undefined)
IMAGE := build/firmware$(if $(filter-out $(DEFAULT_BOARD),$(value BOARD)),-$(value BOARD))/tessel_fw.elf
endif
# Paths and the other values are handed to the scripts as they were given,
# through the environment, and quoted there: spaces, "$", quotes and
# brackets in them stay.
override PROGRAM := $(value PROGRAM)
export PROGRAM
override SYMBOLS := $(value SYMBOLS)
export SYMBOLS
RUN_IMAGE := $(value IMAGE)
export RUN_IMAGE
RUN_TIMEOUT := $(value TIMEOUT)
export RUN_TIMEOUT
RUN_DEVICE := $(value DEVICE)
export RUN_DEVICE
RUN_REMOTE := $(value REMOTE)
export RUN_REMOTE
# The board: the scripts check the name against board/ and refuse an
# unknown one in one line; without BOARD=, the default board.
ifneq ($(value BOARD),)
TESSEL_BOARD := $(value BOARD)
export TESSEL_BOARD
endif

.PHONY: all help boards test run fuzz bench deps build clean tessel-run image install web web-serve vsix flash flash-dry-run flash-program monitor status debug

all: build

help:
	@echo "make test          install what is missing, build every preset, run every test"
	@echo "make run           the firmware on the emulated STM32F405: exactly the serial bytes on standard output"
	@echo "                     PROGRAM=prog.bas  bake that program in (default: the built-in one)"
	@echo "                     TIMEOUT=seconds   the time limit (default 30)"
	@echo "                     BOARD=name        for that board (make boards lists them); image, flash, status, debug too"
	@echo "make boards        each board: crystal, system clock, console (USART, TX, RX), how it is flashed"
	@echo "make tessel-run    the host runner, build/host/tessel-run (tessel-run --help tells more)"
	@echo "make image         the firmware image, build/firmware/tessel_fw.{elf,hex,bin,slot.bin}; PROGRAM= too"
	@echo "make install       tessel-run, tessel-bake, the docs, the examples and the images; PREFIX=$(PREFIX)"
	@echo "make flash         the whole image onto the board (openocd or dfu-util, as its folder says); IMAGE=path.elf"
	@echo "make flash-dry-run the flasher's command of make flash"
	@echo "make flash-program PROGRAM=prog.bas  only the board's program slot, no firmware build"
	@echo "make monitor       the board's serial line, DEVICE=$(DEVICE)"
	@echo "make status        what the board holds and how its program ended; REMOTE=host:port, IMAGE="
	@echo "make debug         the image in the emulator, halted, gdb at main; IMAGE="
	@echo "make web           the browser playground in build/web/"
	@echo "make web-serve     serve it on http://127.0.0.1:$(WEB_PORT)/, WEB_PORT="
	@echo "make vsix          the VS Code extension, build/tessel-VERSION.vsix (code --install-extension it)"
	@echo "make fuzz          each fuzz target for FUZZ_SECONDS=$(FUZZ_SECONDS) seconds; TARGET=image WORKERS=4 SECONDS=1200"
	@echo "make bench         benchmarks, instruction counts and the footprint"
	@echo "make clean         remove build/"

deps:
	@bash scripts/install-deps.sh >&2

build: deps
	@set -e; for p in $(PRESETS); do bash scripts/preset.sh $$p; done

# Each preset's workflow configures, builds and runs its tests, in two lanes
# side by side (scripts/test.sh); a failure in one does not keep the others
# from running.
test: deps
	@bash scripts/test.sh

# IMAGE= given (on the command line or in the environment): that image as
# it is, no build.
run:
	@bash scripts/run.sh --timeout "$$RUN_TIMEOUT" $(if $(filter-out file,$(origin IMAGE)),--image "$$RUN_IMAGE") $${PROGRAM:+"$$PROGRAM"}

boards:
	@bash scripts/boards.sh

tessel-run: deps
	@bash scripts/preset.sh host tessel-run

# The firmware image, with PROGRAM baked in when it is given.
image:
	@bash scripts/image.sh $${PROGRAM:+"$$PROGRAM"}

# The page in build/web/ (with the prebuilt image when the firmware build
# has made one), and a server for it on 127.0.0.1.
web: deps
	@bash scripts/preset.sh web

# The VS Code extension, packed by the page's build (which has the npm
# packages' tools) into build/.
vsix: deps
	@bash scripts/preset.sh web vsix

WEB_PORT ?= 8000
web-serve: web
	@echo "tessel: the page is at http://127.0.0.1:$(WEB_PORT)/ (Ctrl-C ends the server)" >&2
	@python3 -m http.server --bind 127.0.0.1 --directory build/web $(WEB_PORT)

# The host tools, the docs and the firmware images under PREFIX.
install: deps
	@bash scripts/preset.sh host tessel-run tessel-bake
	@bash scripts/image.sh
	@cmake --install build/host --prefix "$(PREFIX)"

flash:
	@bash scripts/flash.sh -- "$$RUN_IMAGE"

flash-dry-run:
	@bash scripts/flash.sh --dry-run -- "$$RUN_IMAGE"

# Only the program slot of the board's flash: PROGRAM=prog.bas.
flash-program:
	@test -n "$$PROGRAM" || { echo "make flash-program: give the program, PROGRAM=prog.bas" >&2; exit 7; }
	@bash scripts/flash.sh --program "$$PROGRAM"

monitor:
	@bash scripts/monitor.sh "$$RUN_DEVICE"

status:
	@[ -n "$${TESSEL_NO_INSTALL:-}" ] || bash scripts/install-deps.sh --board >&2
	@bash scripts/status.sh $${RUN_REMOTE:+--remote "$$RUN_REMOTE"} -- "$$RUN_IMAGE"

debug:
	@bash scripts/debug.sh -- "$$RUN_IMAGE"

# SECONDS goes on as FUZZ_SECONDS: in bash, SECONDS is the shell's own clock.
fuzz: deps
	@FUZZ_SECONDS="$(if $(SECONDS),$(SECONDS),$(FUZZ_SECONDS))" FUZZ_TARGET="$(TARGET)" FUZZ_WORKERS="$(WORKERS)" \
	  bash scripts/fuzz.sh

bench:
	@bash scripts/bench.sh

clean:
	rm -rf build
