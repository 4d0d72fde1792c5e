# Every source folder globs its own files, so adding a unit needs no edit here.

# Unity builds. Each library and test binary compiles its .cpp files in
# batches of UNITY_BUILD_BATCH_SIZE, each batch one translation unit, so the
# heavy headers (the standard library, GoogleTest, Boost.JSON, Qt) are read and
# their templates compiled once a batch instead of once a file, which the
# sanitized test build, with its many small test files, gains most from.
#
# A batch is the files of one target in name order, and the batches shift as
# files come and go, so what a source file must respect holds against every
# other file of its target, not only its neighbours of today:
#  - Names local to a file (anonymous namespace, static, file-local types and
#    constants) are unique in the target: two files of one folder that each
#    define `isDigit` or `kSite` no longer compile. Use the shared helper in
#    base/ (or the folder's support header) where one exists; otherwise name
#    the helper after the file's own matter.
#  - `using namespace` at file scope only for the namespace the file itself
#    implements, and no file-local name that one of those namespaces has too.
#  - A macro defined in a .cpp file is #undef'd once it has served.
#  - Each file still includes (and names with `using`) what it uses: what a
#    neighbour in the batch supplies is gone in a build file by file.
#  - A file that cannot stand beside others (it includes another .cpp, or
#    renames a function with a macro) opts out in its folder's CMakeLists.txt,
#    with a comment saying why:
#      set_source_files_properties(x.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Configure with -DTVK_UNITY=OFF to build file by file, which also shows an
# #include that a file forgot and its batch happened to supply.
# No precompiled headers: in batches the shared headers cost a few seconds a
# batch, less than building the precompiled ones, and ccache, which the
# developers' builds share, reuses no compilation that reads one unless its
# checks are relaxed (sloppiness pch_defines,time_macros).
option(TVK_UNITY "Compile each target's sources in unity batches" ON)
set(TVK_TEST_CODE_OPTIONS "" CACHE STRING
    "Compile options for the test binaries' own sources only (the test build passes -O0)")
set(CMAKE_UNITY_BUILD ${TVK_UNITY})
set(CMAKE_UNITY_BUILD_BATCH_SIZE 8)

function(tvk_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# A test binary per folder: every *.cpp in it, GoogleTest with its main.
function(tvk_test_binary name dir)
  tvk_sources(srcs "${dir}")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  target_compile_options(${name} PRIVATE ${TVK_TEST_CODE_OPTIONS})
  # Test files repeat the same GoogleTest and Qt templates, which each batch
  # compiles again: batches of 16 halve what the test binaries cost to build.
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE 16)
  target_compile_definitions(${name} PRIVATE
    TVK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TVK_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
    TVK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Each test starts through `cmake -E env`: the ENVIRONMENT property that
  # gtest_discover_tests passes on keeps only the first entry of a list.
  set(test_env
    "TVK_HTML5LIB_DIR=${TVK_SHARED_DIR}/suites/html5lib"
    "TVK_NOTES_DIR=${TVK_SHARED_DIR}/notes"
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set_target_properties(${name} PROPERTIES
    CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${test_env}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 600)
endfunction()

# A target's public include folder holds only its own source folder (a link
# to it), so "engine/zdCommon.h" resolves for engine and what links it, and a
# layer that includes one above it by habit fails to build.
function(tvk_export_folder target folder)
  set(dir "${CMAKE_BINARY_DIR}/include/${folder}")
  if(NOT IS_SYMLINK "${dir}/${folder}")
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${CMAKE_SOURCE_DIR}/${folder}" "${dir}/${folder}" SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC "${dir}")
endfunction()
