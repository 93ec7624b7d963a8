# KESTO: every target installs the Debian packages it needs first (through sudo when not root).

BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

BUILD_PKGS := cmake ninja-build g++ qt6-base-dev qt6-qpa-plugins qtkeychain-qt6-dev libgl-dev \
              fonts-dejavu-core libssh2-1-dev qcoro-qt6-dev
TEST_PKGS  := python3 python3-pyftpdlib python3-openssl openssl vsftpd gnome-keyring \
              libsecret-tools dbus dbus-daemon xvfb xauth openssh-server openssh-client \
              python3-paramiko libcap2 libsodium23
FUZZ_PKGS  := clang-14 libclang-rt-14-dev
BENCH_PKGS := curl lftp vsftpd python3-pyftpdlib openssl time gcc libssl-dev vde2 iproute2 \
              openssh-server openssh-client
BUSY_PKGS  := util-linux
# make test-busy: the cores the tests are pinned to, and how many busy processes share them.
BUSY_CORES ?= 0,1
BUSY_LOAD  ?= 2
ICON_PKGS  := librsvg2-bin
ICON_SIZES := 16 22 24 32 48 64 128 256
ICONS      := data/icons/hicolor

# Installs whatever of the named packages is missing; apt-get runs only when something is.
define need
	@missing=$$(for p in $(1); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | \
	  grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "installing:" $$missing; \
	  $(SUDO) apt-get update -qq && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq --no-install-recommends $$missing; \
	fi
endef

# pure-ftpd for the tests, unpacked into a build folder (its package conflicts with vsftpd's, so it
# is never installed); libcap2 and libsodium23 above are what its binary links besides the system.
define unpack-pure-ftpd
	@if [ ! -x $(1)/pure-ftpd/usr/sbin/pure-ftpd ]; then \
	  echo "unpacking pure-ftpd into $(1)/pure-ftpd"; \
	  rm -rf $(1)/pure-ftpd $(1)/pure-ftpd.deb && mkdir -p $(1)/pure-ftpd.deb && \
	  { (cd $(1)/pure-ftpd.deb && apt-get download -qq -o APT::Sandbox::User=root pure-ftpd) || \
	    { $(SUDO) apt-get update -qq && (cd $(1)/pure-ftpd.deb && apt-get download -qq -o APT::Sandbox::User=root pure-ftpd); }; } && \
	  dpkg -x $(1)/pure-ftpd.deb/pure-ftpd_*.deb $(1)/pure-ftpd && rm -rf $(1)/pure-ftpd.deb; \
	fi
endef

.PHONY: all deps test-deps build build-program run test test-busy test-asan demo fuzz fuzz-deps bench \
        bench-listing install icons clean format

all: build

deps:
	$(call need,$(BUILD_PKGS))

test-deps: deps
	$(call need,$(TEST_PKGS))

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The program alone, without the test suite and the benchmarks.
build-program: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kesto

# Runs KESTO in the directory make was started from (its work files land there).
run: build-program
	$(CURDIR)/$(BUILD)/src/kesto

test: test-deps build
	$(call unpack-pure-ftpd,$(BUILD))
	tests/with-services.sh ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suite as a CI machine with two busy cores runs it: pinned to BUSY_CORES, as many tests at
# a time as there are cores, beside BUSY_LOAD processes that keep the same cores busy; the load
# stops however the tests end.
test-busy: test-deps build
	$(call need,$(BUSY_PKGS))
	tests/busy.sh $(BUSY_CORES) $(BUSY_LOAD) tests/with-services.sh \
	  ctest --test-dir $(BUILD) --output-on-failure -j $$(taskset -c $(BUSY_CORES) nproc)

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKESTO_SANITIZE=ON

test-asan: test-deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	$(call unpack-pure-ftpd,$(ASAN_BUILD))
	tests/with-services.sh ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Each fuzz target runs for FUZZ_SECONDS on a copy of its seed corpus in $(FUZZ_BUILD); a target
# that finds a crash or a broken property fails the run (its input is in $(FUZZ_BUILD)/fuzz-run).
FUZZ_TARGETS := fuzz_passive_reply fuzz_listing_line fuzz_machine_listing fuzz_reply_code \
                fuzz_hotlist

fuzz-deps: deps
	$(call need,$(FUZZ_PKGS))

$(FUZZ_BUILD)/build.ninja: | fuzz-deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTO_FUZZ=ON

fuzz: fuzz-deps $(FUZZ_BUILD)/build.ninja
	cmake --build $(FUZZ_BUILD) -j $(JOBS)
	fuzz/run-fuzzers.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# A local demo FTP server on a free loopback port with a sample tree, a working directory whose
# hotlist holds a "Local demo" site for it, and KESTO started there.
# Without a desktop session (no D-Bus), the demo gets a private one with an unlocked keyring, so
# the site's password is kept in a Secret Service as on a desktop.
demo: test-deps build-program
	@if [ -n "$${DBUS_SESSION_BUS_ADDRESS:-}" ]; then demo/run-demo.sh $(CURDIR)/$(BUILD)/src/kesto; \
	else tests/with-services.sh demo/run-demo.sh $(CURDIR)/$(BUILD)/src/kesto; fi

# KESTO beside curl, lftp, OpenSSH's sftp and a C loop (the machine's limit) against the same
# servers on loopback; BENCH_ARGS=--slow-link adds the rows over a 50 ms link (root only). The
# table is printed and the figures go to bench/results/<date>-<commit>.json (BENCH_ARGS: the
# options of bench/run.py --help).
bench: deps $(BUILD)/build.ninja
	$(call need,$(BENCH_PKGS) python3)
	cmake --build $(BUILD) -j $(JOBS) --target kesto_bench
	/usr/bin/python3 bench/run.py --build $(BUILD) $(BENCH_ARGS)

# The listing rules alone, without a server: reading and sorting 100,000 and 1,000,000 LIST lines,
# per entry, and their memory (BENCH_LISTING_ARGS: kesto_listing_bench --help).
bench-listing: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target kesto_listing_bench
	$(BUILD)/bench/kesto_listing_bench $(BENCH_LISTING_ARGS)

# The program stripped of its symbols, its desktop entry and its icons under the prefix
# (PREFIX=/usr/local unless given; DESTDIR as usual).
install: build-program
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

# Renders the PNG icons from the scalable one; a development step, the PNGs are committed.
icons:
	$(call need,$(ICON_PKGS))
	for size in $(ICON_SIZES); do \
	  mkdir -p $(ICONS)/$${size}x$${size}/apps && \
	  rsvg-convert -w $$size -h $$size $(ICONS)/scalable/apps/kesto.svg \
	    -o $(ICONS)/$${size}x$${size}/apps/kesto.png || exit 1; \
	done

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
