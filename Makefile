# make run: install what is missing, build, start the program.
# make test: install what is missing, build, run every test headless.
BUILD ?= build
JOBS ?= $(shell nproc)
DEBS = cmake make g++ pkg-config python3 \
       qt6-base-dev qt6-base-dev-tools libgl-dev libicu-dev libtbb-dev libgtest-dev \
       fonts-liberation2 xvfb xauth

.PHONY: run test build deps clean

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display to open the window on; on a headless machine run: xvfb-run make run"; exit 1; fi
	./$(BUILD)/kverlin

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$(JOBS)

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

deps:
	@missing=$$(for p in $(DEBS); do \
	  dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -ne 0 ]; then \
	    echo "Missing packages; run: sudo apt-get update && sudo apt-get install -y --no-install-recommends" $$missing; exit 1; fi; \
	  echo "Installing:" $$missing; \
	  apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

clean:
	rm -rf $(BUILD)
