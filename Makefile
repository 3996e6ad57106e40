# A thin front for the CMake presets. Each command installs the Debian packages that it lacks.

BUILD_PACKAGES := g++ cmake ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev libstb-dev
TEST_PACKAGES := clang-format mold binutils python3 qemu-user
DLL_PACKAGES := g++-mingw-w64-x86-64-posix
WINE_PACKAGES := wine wine64

GENERATIONS := welk ryss0 ryss5
SOURCES = $(shell find src host tests bench -name '*.cpp' -o -name '*.h')
WINE := WINEPREFIX=$(CURDIR)/build/wine WINEDEBUG=-all wine

# $(call build,preset,targets)
build = cmake --preset $(1) --log-level=WARNING >/dev/null && cmake --build build/$(1) --target $(2)

.PHONY: help demo test test-format test-sanitized test-windows test-cpus test-threads test-all-faults fuzz dll bench format clean

help:
	@echo 'make demo     build the driver, render every scene of zoq-host into build/demo/, and both device kinds side by side into build/demo/sheet.png'
	@echo 'make test     the format and floor checks, every test under the sanitizers, and the frame tests and every scene of the DLL under Wine'
	@echo 'make test-cpus        the four-lane code of levels 1 and 2 under emulated processors without SSE4.1 or AVX'
	@echo 'make test-threads     devices on threads of their own, and resources made beside a drawing context, under the thread sanitizer'
	@echo 'make test-all-faults  every scene with each of its allocations and runtime callbacks refused in turn (long)'
	@echo 'make fuzz     the long fuzzing campaign under the sanitizers (hours; FUZZ_JOBS processes)'
	@echo 'make dll      build build/windows/zoq10umd64.dll'
	@echo 'make bench    run the benchmarks'
	@echo 'make format   format the sources'
	@echo 'make clean    remove build/'
	@echo
	@echo 'To build and test one folder alone, here src/orrin3d/state:'
	@echo '    cmake --preset dev && cmake --build build/dev --target orrin3d_state_tests'
	@echo '    build/dev/bin/orrin3d_state_tests'

demo:
	@tools/need-packages $(BUILD_PACKAGES)
	@$(call build,release,zoq-host)
	@mkdir -p build/demo
	@for generation in $(GENERATIONS); do \
	    for scene in $$(build/release/zoq-host --generation $$generation scene --list); do \
	        report=$$(build/release/zoq-host --generation $$generation scene $$scene \
	            --out build/demo/$$scene-$$generation.png) || exit 1; \
	        echo "$$report" | head -n 1; \
	    done; \
	done
	@build/release/zoq-host sheet build/demo/sheet.png

test: test-format test-sanitized test-windows test-cpus

test-format:
	@tools/need-packages $(TEST_PACKAGES)
	@clang-format --dry-run --Werror $(SOURCES)
	@tools/check-floors

test-sanitized:
	@tools/need-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	@$(call build,asan,all)
	ctest --test-dir build/asan --parallel $(shell nproc) --output-on-failure --no-tests=error

# The generated code's frame tests built for Windows, then every scene, on every generation, rendered by the DLL
# under Wine and by the Linux library: the same bytes. Each is drawn on the device that the driver chooses and on a
# switching device, whose geometry runs on the software pipeline.
DEVICE_KINDS := chosen switching
test-windows: dll
	@tools/need-packages $(WINE_PACKAGES)
	@$(call build,windows,brisk_frame_tests)
	$(WINE) build/windows/bin/brisk_frame_tests.exe --gtest_brief=1
	$(WINE) build/windows/zoq-host.exe
	@$(call build,asan,zoq-host)
	@mkdir -p build/windows/scenes
	@for generation in $(GENERATIONS); do \
	    for scene in $$(build/asan/zoq-host --generation $$generation scene --list); do \
	        for kind in $(DEVICE_KINDS); do \
	            device=$$([ $$kind = chosen ] || echo --device $$kind); \
	            picture=build/windows/scenes/$$scene-$$generation-$$kind; \
	            $(WINE) build/windows/zoq-host.exe --generation $$generation scene $$scene $$device --out $$picture.png \
	                >/dev/null || exit 1; \
	            build/asan/zoq-host --generation $$generation scene $$scene $$device --out $$picture-linux.png \
	                >/dev/null || exit 1; \
	            cmp -s $$picture.png $$picture-linux.png || \
	                { echo "$$scene on $$generation, $$kind device: the DLL under Wine and the Linux library drew" \
	                    "different bytes"; exit 1; }; \
	        done; \
	    done; \
	done
	@echo 'Under Wine, the DLL drew every scene on both device kinds to the same bytes as the Linux library.'

# The one- and four-lane code of the SSE2 and SSE4.1 levels on processors that have nothing later, under user-mode
# emulation: each test runs the levels that the emulated processor has, and the generated programs of every stage one
# seed each (`make fuzz` runs more).
EMULATED_CPUS := Opteron_G1 core2duo Nehalem
test-cpus:
	@tools/need-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	@$(call build,dev,brisk_tests)
	@for cpu in $(EMULATED_CPUS); do \
	    echo "$$cpu:"; \
	    qemu-x86_64 -cpu $$cpu build/dev/bin/brisk_tests --gtest_brief=1 --gtest_filter='SoaGenerator.*:SoaOperations.*:SoaSamplePosition.*:SoaResourceQuery.*:ScalarGenerator.*:Literals/ScalarRows.*:BufferAccessEmitters.*:LoopBound.*' || exit 1; \
	    ZOQ_FUZZ_COUNT=1 qemu-x86_64 -cpu $$cpu build/dev/bin/brisk_tests --gtest_brief=1 --gtest_filter='GeneratedProgramForms.*Programs*' || exit 1; \
	done

# Devices drawing side by side on threads of their own, under the thread sanitizer.
test-threads:
	@tools/need-packages $(BUILD_PACKAGES)
	@$(call build,tsan,end_to_end_tests d3d10_tests services_tests)
	TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/services_tests --gtest_filter='Settings.AreReadWhileAnotherThreadOpensAnAdapter'
	TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/end_to_end_tests --gtest_filter='Threads.*:*/ThreadedCreation.*:SwitchingScenes.*:SwitchingDevice.*'
	TSAN_OPTIONS=halt_on_error=1 build/tsan/bin/d3d10_tests --gtest_filter='TaskQueue.*:WorkerThreads.*:ComputeDispatcher.*:ComputeEngine.Programs*:SwitchingDevice.*WhileWorkIsInFlight*:SwitchingDevice.Flushes*:SwitchingDevice.AQueuedCopy*:SwitchingDevice.CallsMadeUnderTheLock*'

# The whole range of refusals, where the tests sample a few of each scene, shared out over FAULT_JOBS processes.
FAULT_JOBS ?= 4
test-all-faults:
	@tools/need-packages $(BUILD_PACKAGES)
	@$(call build,asan,end_to_end_tests)
	tools/faults build/asan $(FAULT_JOBS)

# The seeded random tests with their counts raised: programs against the reference interpreter, damaged token streams
# and sequences of device calls, shared out over FUZZ_JOBS processes.
FUZZ_JOBS ?= 4
fuzz:
	@tools/need-packages $(BUILD_PACKAGES) $(TEST_PACKAGES)
	@$(call build,asan,orrin3d_kernels_tests d3d10_tests end_to_end_tests brisk_tests)
	@$(call build,dev,brisk_tests)
	EMULATED_BUILD=build/dev tools/fuzz build/asan $(FUZZ_JOBS)

dll:
	@tools/need-packages $(BUILD_PACKAGES) $(DLL_PACKAGES)
	@$(call build,windows,all)

bench:
	@tools/need-packages $(BUILD_PACKAGES)
	@$(call build,release,zoq-bench)
	build/release/bin/zoq-bench

format:
	@tools/need-packages $(TEST_PACKAGES)
	@clang-format -i $(SOURCES)

clean:
	rm -rf build
