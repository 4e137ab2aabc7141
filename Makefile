# The two commands of the README. Both install what is missing first.
BUILD ?= build
JOBS ?= 2
# The Debian package is built apart, without the tests: make deb leaves $(DEB_BUILD)/corvantis_<version>_<arch>.deb.
DEB_BUILD ?= build-deb
# The program's own code must compile without a warning in the build that make test runs.
WERROR ?= ON

.PHONY: deps configure build run test deb clean

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORV_WERROR=$(WERROR)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

deb: deps
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build $(DEB_BUILD) -j $(JOBS)
	rm -f $(DEB_BUILD)/corvantis_*.deb
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/corvantis_*.deb

clean:
	rm -rf $(BUILD) $(DEB_BUILD)
