.PHONY: deps run test bench clean fuzz-smoke format screens

deps:
	@bash scripts/install-deps

run: deps
	cmake --preset release
	cmake --build --preset release
	./build/release/moltra

test: deps
	cmake --preset asan
	cmake --build --preset asan
	cd build/asan && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/Tests/lsan.supp QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j$$(nproc) --output-junit $(CURDIR)/build/asan/ctest-results.xml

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
