# Every folder of src/ and host/ is a library named for its path, and every folder of tests/ a test program.

# The sources below a folder, without those of the other operating system.
function(zoq_folder_sources result folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${folder}/*.cpp)
    if(WIN32)
        list(FILTER sources EXCLUDE REGEX "(^|/)posix/")
    else()
        list(FILTER sources EXCLUDE REGEX "(^|/)windows/")
    endif()
    set(${result} ${sources} PARENT_SCOPE)
endfunction()

# zoq_library(<folder> [PREFIX <prefix>] [USES <library>...])
function(zoq_library folder)
    cmake_parse_arguments(ARG "" "PREFIX" "USES" ${ARGN})
    string(REPLACE "/" "_" name ${ARG_PREFIX}${folder})
    zoq_folder_sources(sources ${folder})
    if(sources)
        add_library(${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${CMAKE_CURRENT_SOURCE_DIR}/${ZOQ_INCLUDE_ROOT})
    target_link_libraries(${name} ${scope} ${ARG_USES})
endfunction()

# zoq_tests(<folder> [USES <library>...] [NO_DISCOVERY]) makes <folder>_tests, with the slashes as underscores, and
# unless NO_DISCOVERY a test of each of its cases.
function(zoq_tests folder)
    cmake_parse_arguments(ARG "NO_DISCOVERY" "" "USES" ${ARGN})
    string(REPLACE "/" "_" name ${folder})
    zoq_folder_sources(sources ${folder})
    if(NOT sources)
        return()
    endif()
    add_executable(${name}_tests ${sources})
    target_link_libraries(${name}_tests PRIVATE ${ARG_USES} support GTest::gmock GTest::gtest_main)
    if(TARGET ${name})
        target_link_libraries(${name}_tests PRIVATE ${name})
    endif()
    set_target_properties(${name}_tests PROPERTIES ENABLE_EXPORTS ON)
    if(NOT ARG_NO_DISCOVERY)
        zoq_discover_tests(${name}_tests ${folder}:)
    endif()
endfunction()

# zoq_discover_tests(<target> <prefix> [HEAVY <filter>] [ENVIRONMENT <setting>...]) makes a test of each case of the
# program, named <prefix><case>. The cases of the gtest filter HEAVY are discovered apart and each takes
# ZOQ_HEAVY_TEST_PROCESSORS of ctest's parallel slots, so that a parallel run starts only a few of them at once. A case
# that runs past its time limit fails: ten minutes, or half an hour for a heavy one, whose largest table of rows takes
# some ten minutes under the sanitizer on a loaded machine.
function(zoq_discover_tests target prefix)
    cmake_parse_arguments(ARG "" "HEAVY" "ENVIRONMENT" ${ARGN})
    set(properties)
    if(ARG_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT ${ARG_ENVIRONMENT})
    endif()
    if(NOT ARG_HEAVY)
        gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                             TEST_PREFIX ${prefix} PROPERTIES TIMEOUT 600 ${properties})
        return()
    endif()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_PREFIX ${prefix} TEST_FILTER -${ARG_HEAVY} PROPERTIES TIMEOUT 600 ${properties})
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                         TEST_PREFIX ${prefix} TEST_FILTER ${ARG_HEAVY}
                         PROPERTIES TIMEOUT 1800 ${properties} PROCESSORS ${ZOQ_HEAVY_TEST_PROCESSORS})
endfunction()
