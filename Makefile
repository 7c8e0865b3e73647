# make run: install what is missing, build, start the program.
# make test: install what is missing, build, run every test headless.
# make test-asan: the same tests built with the address and undefined-behaviour sanitizers.
# make fuzz: each libFuzzer target for FUZZ_SECONDS from its seeds in tests/fuzz/.
# make install / make uninstall: the program, its menu entry, icons and metainfo under PREFIX.
# make package: a .deb of the same in $(BUILD). make test-e2e: the program under Xvfb, driven by xdotool,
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
# One list for Debian 12 and 13 (and other releases with Debian's names). Where a name
# differs, the release picks it here: Debian 13 made fonts-liberation2 a transitional
# package of fonts-liberation. The fonts are the package's own: the window's and Qt's texts
# are tested in what users get (other fonts, as openbox's brings, would answer for "Sans").
DEBIAN_VERSION := $(shell . /etc/os-release 2> /dev/null && [ "$$ID" = debian ] && echo "$${VERSION_ID%%.*}")
LIBERATION = $(if $(filter 12,$(DEBIAN_VERSION)),fonts-liberation2,fonts-liberation)
DEBS = cmake make g++ pkg-config python3 \
       qt6-base-dev qt6-base-dev-tools libgl-dev libicu-dev libtbb-dev libgtest-dev python3-icu \
       $(LIBERATION) fonts-dejavu-core xvfb xauth clang libclang-rt-dev
# Saves keep a file's ACL; the tests set ACLs and make locales of other code pages.
DEBS += libacl1-dev acl locales
# The sort's hash of a line, inlined from its header.
DEBS += libxxhash-dev
# Qt's own texts in the user's language, native Wayland, and GTK's file chooser as GNOME has it.
DEBS += qt6-translations-l10n qt6-wayland qt6-gtk-platformtheme
# The Wayland connection as Qt holds it, so the application can end it cleanly.
DEBS += libwayland-dev qt6-base-private-dev
# GNOME's dark and high-contrast settings through GSettings; the tests read them from a key file.
DEBS += libglib2.0-dev gsettings-desktop-schemas
# Install, package and the end-to-end test; a headless Wayland compositor for the UI tests.
DEBS += desktop-file-utils appstream dpkg-dev file xdotool x11-utils weston
# A FUSE file system without unnamed temporaries, for the saver's tests.
DEBS += bindfs
# A window manager for the end-to-end test of the window's hints and its boxes.
DEBS += openbox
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

fuzz: deps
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

deps:
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(DEBS)"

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

.PHONY: install uninstall package lint-package test-package test-release test-e2e test-atspi test-wayland test-orca install-debs

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last make install from $(BUILD) put in place.
uninstall:
	@test -f $(BUILD)/install_manifest.txt || { echo "Nothing was installed from $(BUILD)"; exit 1; }
	xargs -d '\n' rm -fv < $(BUILD)/install_manifest.txt

package: build
	cd $(BUILD) && cpack -G DEB

# Debian's own checks of the package: any error or warning fails.
lint-package: package
	@$(MAKE) --no-print-directory install-debs PACKAGES=lintian
	lintian --fail-on error,warning $(BUILD)/kverlin_*.deb

# The package installed as a user installs it, into clean roots of this release with and
# without recommends, and its window; pictures in $(BUILD)/shots.
RELEASE_DEBS = mmdebstrap xvfb xdotool python3
test-package: package
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(RELEASE_DEBS)"
	tests/debian/package-check.sh $$(. /etc/os-release && echo $$VERSION_CODENAME) $(BUILD)/kverlin_*.deb $(BUILD)/shots

# make test, make test-orca, make lint-package and make test-package on another release
# (RELEASE=trixie), each in a clean root of it made from this machine's apt sources.
test-release:
	@$(MAKE) --no-print-directory install-debs PACKAGES="$(RELEASE_DEBS)"
	tests/debian/on-release.sh $(RELEASE) $(abspath $(BUILD))/$(RELEASE)

test-e2e: build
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
	tests/ui/on-wayland.sh $(BUILD)/tests/ui/ui_tests $(BUILD)/kverlin

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
