# The two commands of the README. Both install what is missing first.
BUILD ?= build
JOBS ?= 2
# The Debian package is built apart, without the tests: make deb leaves $(DEB_BUILD)/corvantis_<version>_<arch>.deb.
DEB_BUILD ?= build-deb
# The program's own code must compile without a warning in the build that make test runs.
WERROR ?= ON
# make test also runs the unit tests under AddressSanitizer and UBSan, in a build of their own
# with only the unit test programs (a few minutes the first time, then only what changed).
ASAN_BUILD ?= build-asan
ASAN_TARGETS = corv_msg_tests corv_file_tests corv_ui_tests corv_ui_early_post_test \
               corv_ui_command_line_tests corv_audio_tests corv_recorder_tests corv_app_tests \
               corv_faults_tests corv_faults_unprivileged_tests
# The long run measures resident memory, which the sanitizer's shadow and quarantine inflate.
ASAN_EXCLUDE = HourLongRun

# The Windows program, cross-built with mingw-w64 (make windows leaves $(WIN_BUILD)/Corvantis.exe,
# linked statically), and its unit tests run under Wine (make test-windows). make test builds it
# and its installer, runs its main end-to-end stories and the installer's under Wine beside the
# Linux ones, and its unit tests.
WIN_BUILD ?= build-windows
# What the Windows end-to-end stories run beside the program: the dialog layout probe.
WIN_E2E_TARGETS = corv_dialog_layout
WIN_TEST_TARGETS = corv_msg_tests corv_file_tests corv_audio_tests corv_ring_tests corv_recorder_tests corv_recorder_real_tests \
                   corv_ui_win32_tests Corvantis

.PHONY: deps configure build run test test-asan deb clean deps-windows windows-codecs configure-windows windows \
        windows-installer run-windows test-windows

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run $(BUILD)

test: build windows windows-installer
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_E2E_TARGETS)
	cmake -S . -B $(BUILD) -DCORV_WINDOWS_EXE=$(CURDIR)/$(WIN_BUILD)/Corvantis.exe >/dev/null
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	$(MAKE) test-windows
	$(MAKE) test-asan

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DCORV_SANITIZE=address,undefined
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(ASAN_TARGETS)
	cd $(ASAN_BUILD) && LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) -L '^(unit|faults)$$' -LE e2e -E '$(ASAN_EXCLUDE)'

deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/corvantis_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/corvantis_*.deb

deps-windows:
	bash scripts/install-deps-windows

# libsndfile and its codecs for the Windows program, cross-built static from Debian's source
# packages into $(WIN_BUILD)/codecs; again only when their versions change.
windows-codecs: deps-windows
	bash scripts/build-windows-codecs $(WIN_BUILD) $(JOBS)

configure-windows: windows-codecs
	cmake -S . -B $(WIN_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DCORV_WERROR=$(WERROR)

windows: configure-windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target Corvantis
	@ls $(WIN_BUILD)/Corvantis.exe

# The installer, $(WIN_BUILD)/Corvantis-<version>-setup.exe (NSIS): per user, no administrator rights.
windows-installer: configure-windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target windows_installer
	@ls $(WIN_BUILD)/Corvantis-*-setup.exe

# Under Wine on this desktop; without a display, a recording demonstration in a virtual one.
run-windows: windows
	bash scripts/run-windows $(WIN_BUILD)

# The tests' Wine prefixes (in $(WIN_BUILD)/wine) are made before ctest lists a program's cases.
test-windows: configure-windows
	cmake --build $(WIN_BUILD) -j $(JOBS) --target $(WIN_TEST_TARGETS)
	cmake --build $(WIN_BUILD) --target wine_test_prefixes
	cd $(WIN_BUILD) && ctest --output-on-failure -j $(JOBS) -L unit

clean:
	rm -rf $(BUILD) $(DEB_BUILD) $(ASAN_BUILD) $(WIN_BUILD)
