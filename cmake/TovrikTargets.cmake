# Every source folder globs its own files, so adding a unit needs no edit here.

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
