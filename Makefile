# SPDX-FileCopyrightText: 2026 Brenlow <brenlow@brenlow.example.org>
# SPDX-License-Identifier: GPL-3.0-or-later

# make run: install what is missing, build, start the program.
# make test: install what is missing, build, run every test headless.
# make test-asan: the same tests built with the address and undefined-behaviour sanitizers.
# make fuzz: each libFuzzer target for FUZZ_SECONDS from its seeds in tests/fuzz/.
# make install / make uninstall: the program, its menu entry, icons and metainfo under PREFIX.
# make package: the .deb of this release, built by Debian's tools from the source package that
# make package-source makes in $(BUILD)/deb. make test-e2e: the program under Xvfb, driven by xdotool,
# also through a ten-million-line ">>" that must leave the window answering the desktop, and under
# openbox, whose hints must offer no maximize and keep every box over the main window, under low
# resource limits, and with its display ended mid-save (Xvfb, then a headless weston).
# make test-atspi: the program read through the AT-SPI bus with pyatspi, as a screen reader reads it.
# make test-wayland: the UI tests and the program's app id on Qt's wayland platform under a headless weston.
# make test-orca: the program with Orca, speech-dispatcher and espeak-ng on Xvfb, what Orca speaks read from its log.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
# What the build and make test need is debian/control's Build-Depends, the one list; make deps
# installs it with apt-get build-dep. The extra checks' own packages are listed at each check.
PREFIX ?= /usr/local

SANITIZE = -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
# Any report fails the run; leaks inside system libraries we cannot mend are listed in the file.
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

.PHONY: run test test-asan fuzz build deps clean

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display to open the window on; on a headless machine run: xvfb-run make run"; exit 1; fi
	./$(BUILD)/kverlin

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$(SANITIZE)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)" -DCMAKE_SHARED_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) ctest --output-on-failure -j$(JOBS)

FUZZ_DEBS = clang libclang-rt-dev
fuzz: deps
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(FUZZ_DEBS)"
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DCMAKE_EXE_LINKER_FLAGS="$(SANITIZE)"
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target fuzz-lines fuzz-lists fuzz-layout
	@# New inputs go to a scratch corpus; the seeds in the tree stay as they are.
	for t in lines lists layout; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t && \
	  QT_QPA_PLATFORM=offscreen $(SANITIZER_ENV) $(FUZZ_BUILD)/tests/fuzz/fuzz-$$t -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=10 -rss_limit_mb=4096 -max_len=8192 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/$$t || exit 1; \
	done

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

# Build-Depends and build-essential, checked by dpkg-checkbuilddeps where dpkg-dev is in place.
deps:
	@if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then \
	  echo "Not a Debian system: install what the README's \"Other systems\" lists, then build."; exit 0; fi; \
	command -v dpkg-checkbuilddeps > /dev/null && dpkg-checkbuilddeps 2> /dev/null && exit 0; \
	if [ "$$(id -u)" -ne 0 ]; then \
	  echo "Missing packages; run: sudo apt-get update && sudo apt-get build-dep -y --no-install-recommends $(CURDIR)"; exit 1; fi; \
	apt-get -o DPkg::Lock::Timeout=600 update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 \
	  build-dep -y --no-install-recommends $(CURDIR)

# Installs the Debian packages in $(PACKAGES) that are missing.
install-debs:
	@if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then \
	  echo "Not a Debian system: install what the README's \"Other systems\" lists, then build."; exit 0; fi; \
	missing=$$(for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "Missing packages; run: sudo apt-get update && sudo apt-get install -y --no-install-recommends" $$missing; exit 1; fi; \
	  echo "Installing:" $$missing; \
	  apt-get -o DPkg::Lock::Timeout=600 update && DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends $$missing; \
	fi

.PHONY: install uninstall package package-source lint-package test-package test-release test-orca-release lint-reuse test-e2e test-atspi test-wayland test-orca install-debs

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last make install from $(BUILD) put in place.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "Nothing was installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt

# The source package of this release (1.0-1~deb12 on Debian 12, ~deb13 on 13; RELEASE= for
# the plain 1.0-1 that unstable takes) in $(BUILD)/deb; make package builds its .deb as
# Debian's tools do, headless tests included, and copies it to $(BUILD).
HOST_RELEASE := $(shell . /etc/os-release 2> /dev/null && echo "$$VERSION_CODENAME")
RELEASE ?= $(HOST_RELEASE)
PACKAGE_DEBS = dpkg-dev debhelper
package-source:
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(PACKAGE_DEBS) git xz-utils"
	tests/debian/source-package.sh $(BUILD)/deb $(RELEASE)

package: deps package-source
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(PACKAGE_DEBS)"
	rm -f $(BUILD)/kverlin_*.deb
	cd $(BUILD)/deb/kverlin-* && QT_QPA_PLATFORM=offscreen DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage -us -uc -b
	cp $(BUILD)/deb/kverlin_*.deb $(BUILD)/
	@ls $(BUILD)/kverlin_*.deb

# Debian's own checks of the package and its build, pedantic ones included: an error or a
# warning fails.
LINT_DEBS = lintian
lint-package: package
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(LINT_DEBS)"
	lintian --pedantic --display-info --fail-on error,warning $(BUILD)/deb/kverlin_*.changes

# The package installed as a user installs it, into clean roots of this release with and
# without recommends, and its window; pictures in $(BUILD)/shots.
ROOT_DEBS = mmdebstrap xvfb xdotool python3 git xz-utils dpkg-dev
test-package: package
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(ROOT_DEBS)"
	tests/debian/package-check.sh $(HOST_RELEASE) $(BUILD)/kverlin_*.deb $(BUILD)/shots

# The source package of RELEASE (bookworm, trixie, sid) in clean roots of it, as Debian's
# build daemons and testers take it: built as a normal user with the network cut, lintian,
# autopkgtest against the installed package, install, remove and purge leaving nothing
# behind, and a second build elsewhere, later, with another umask, that must give the same
# bytes (REPRODUCE=no leaves it out). The .debs land in $(BUILD)/RELEASE, then get installed
# into clean roots to show their window, with and without recommends.
test-release:
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(ROOT_DEBS)"
	JOBS=$(JOBS) KV_REPRODUCE=$(if $(filter no,$(REPRODUCE)),0,1) tests/debian/on-release.sh $(RELEASE) $(abspath $(BUILD))/$(RELEASE)

# The release's Orca reading the package make test-release built for it, installed in a clean root.
test-orca-release:
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(ROOT_DEBS)"
	@ls $(BUILD)/$(RELEASE)/debs/kverlin_*.deb > /dev/null || { echo "No package of $(RELEASE): make test-release RELEASE=$(RELEASE) first"; exit 1; }
	tests/debian/fresh-root.sh $(RELEASE) -b $(abspath $(BUILD))/$(RELEASE)/debs:/debs \
	  'export DEBIAN_FRONTEND=noninteractive; apt-get -qq update; apt-get -qq install -y /debs/kverlin_*.deb > /dev/null; \
	   cd /src && tests/orca/kverlin-orca.sh /usr/bin/kverlin'

# Every file says its licence and copyright, by the REUSE convention (.reuse/dep5 for those
# that take no comment).
lint-reuse:
	@$(MAKE) --no-print-directory install-debs PACKAGES=reuse
	reuse lint

E2E_DEBS = xvfb xauth xdotool x11-utils util-linux python3 weston openbox file
test-e2e: build
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(E2E_DEBS)"
	tests/e2e/kverlin-e2e.sh $(abspath $(BUILD))/kverlin
	KV_E2E_DESKTOP=GNOME tests/e2e/kverlin-e2e.sh $(abspath $(BUILD))/kverlin
	tests/e2e/kverlin-ping.sh $(abspath $(BUILD))/kverlin
	tests/e2e/kverlin-limits.sh $(abspath $(BUILD))/kverlin
	KV_E2E_DESKTOP=GNOME tests/e2e/kverlin-limits.sh $(abspath $(BUILD))/kverlin
	tests/e2e/kverlin-display-dies.sh $(abspath $(BUILD))/kverlin
	tests/e2e/kverlin-wm.sh $(abspath $(BUILD))/kverlin

# Installs its own packages (at-spi2-core, python3-pyatspi, ...) when they are missing.
test-atspi: build
	tests/atspi/kverlin-atspi.sh $(abspath $(BUILD))/kverlin $(abspath $(BUILD))/tests/ui/ui_tests

# Installs its own packages (orca, speech-dispatcher, espeak-ng, openbox, ...) when they are missing.
test-orca: build
	tests/orca/kverlin-orca.sh $(abspath $(BUILD))/kverlin

test-wayland: build
	@$(MAKE) --no-print-directory install-debs PACKAGES=weston
	tests/ui/on-wayland.sh $(BUILD)/tests/ui/ui_tests $(BUILD)/kverlin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
