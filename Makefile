.PHONY: deps run test test-release bench clean fuzz-smoke format screens

# The test run of a build folder: every test, its results in ctest-results.xml there. The sanitizer
# settings do nothing in the release build.
CTEST_RUN = ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/Tests/lsan.supp QT_QPA_PLATFORM=offscreen \
	ctest --output-on-failure -j$$(nproc) --output-junit ctest-results.xml

deps:
	@bash scripts/install-deps

run: deps
	cmake --preset release
	cmake --build --preset release --target moltra
	./build/release/moltra

test: deps
	cmake --preset asan
	cmake --build --preset asan
	cd build/asan && $(CTEST_RUN)

# The same tests built as users get the program: optimised, no sanitizer.
test-release: deps
	cmake --preset release
	cmake --build --preset release
	cd build/release && $(CTEST_RUN)

bench: deps
	cmake --preset bench
	cmake --build --preset bench
	./build/bench/Benchmarks/moltra_benchmarks

clean:
	rm -rf build

fuzz-smoke: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	bash scripts/fuzz-smoke

format:
	bash scripts/check-format --fix

screens: deps
	cmake --preset asan
	cmake --build --preset asan --target moltra_screens_tests
	bash scripts/ui-screenshots build/asan/Tests/moltra_screens_tests build/screens
