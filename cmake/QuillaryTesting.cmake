# quillary_add_test(<name> SOURCES <files...> LIBRARIES <targets...> [GUI])
#
# Builds one QtTest program and registers it with ctest. Every test runs in a
# sandbox of its own (see tests/support): HOME, the XDG folders, FONTCONFIG_FILE
# and the working directory point into a fresh temporary folder. The ctest
# environment below is only a second fence for code that runs before main().
function(quillary_add_test name)
    cmake_parse_arguments(ARG "NO_RUN" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE quillary_testsupport Qt6::Test ${ARG_LIBRARIES})
    quillary_precompile_qt(${name})
    # A test's own classes reach moc through its .cpp, so the file that gathers
    # moc's output is mostly empty: loading the precompiled headers would cost
    # it a second.
    set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/mocs_compilation.cpp
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # The program's own files live in the sandbox's data folder, so test programs
    # may share a folder; they stay out of the program's bin folder.
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(NOT ARG_NO_RUN)
        quillary_add_test_run(${name} ${name})
    endif()
endfunction()

# Registers a run of a test program as a test of its own: with the test
# functions (or "function:row") named in FUNCTIONS only, variables of
# ENVIRONMENT added, and TIMEOUT seconds (300 unless given).
function(quillary_add_test_run name program)
    cmake_parse_arguments(ARG "" "TIMEOUT" "FUNCTIONS;ENVIRONMENT" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set(fence ${CMAKE_CURRENT_BINARY_DIR}/${name}.home)
    file(MAKE_DIRECTORY ${fence})
    add_test(NAME ${name} COMMAND ${program} ${ARG_FUNCTIONS} WORKING_DIRECTORY ${fence})
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;HOME=${fence};XDG_DATA_HOME=${fence}/data;XDG_CONFIG_HOME=${fence}/config;XDG_CACHE_HOME=${fence}/cache;XDG_RUNTIME_DIR=${fence}/runtime;FONTCONFIG_FILE=${fence}/fonts.conf;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;${ARG_ENVIRONMENT}"
        # A run-time connection failure or a sanitizer report fails the test even when QtTest passed.
        FAIL_REGULAR_EXPRESSION "No such signal|No such slot|QObject::connect: |QAbstractItemModelTester|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error: ")
endfunction()
