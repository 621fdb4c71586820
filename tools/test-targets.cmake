# How the tests are built, included by the top-level CMakeLists.txt once every
# target is defined. Four trees build them in `make test`, so their compile
# time is most of its wall time.
#
# - The test code (every target that links GoogleTest itself: the test
#   binaries and their harness libraries) is compiled as one source per
#   target (a unity build, option TARNWICK_UNITY_TESTS): GoogleTest and
#   nlohmann/json are parsed and instantiated once instead of once a file.
# - In an optimized build the test code is compiled unoptimized: what it
#   tests, the helpers and their libraries, keeps the build's optimization.
# - The target test-binaries builds what the tests run and nothing else (no
#   benchmark, demo or soak driver): the test binaries (named *_test) and the
#   manual pages; in a ThreadSanitizer build without the binaries whose tests
#   carry the label no-tsan (property TARNWICK_NO_TSAN).
option(TARNWICK_UNITY_TESTS "Compile each test binary as one source (a unity build)" ON)
# Every target defined in `dir` and below it.
function(tarnwick_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    tarnwick_targets_below(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# True when `target` links GoogleTest itself.
function(tarnwick_is_test_code target out)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  set(result FALSE)
  if(libraries AND libraries MATCHES "GTest::")
    set(result TRUE)
  endif()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

tarnwick_targets_below(${PROJECT_SOURCE_DIR} tarnwick_all_targets)

set(tarnwick_test_code "")
set(tarnwick_test_binaries "")
foreach(target IN LISTS tarnwick_all_targets)
  get_target_property(type ${target} TYPE)
  if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    tarnwick_is_test_code(${target} is_test_code)
    if(is_test_code)
      list(APPEND tarnwick_test_code ${target})
    endif()
  endif()
  get_target_property(no_tsan ${target} TARNWICK_NO_TSAN)
  if(type STREQUAL "EXECUTABLE" AND target MATCHES "_test$"
     AND NOT (no_tsan AND TARNWICK_SANITIZE MATCHES "thread"))
    list(APPEND tarnwick_test_binaries ${target})
  elseif(type STREQUAL "UTILITY" AND target MATCHES "-man-page$")
    list(APPEND tarnwick_test_binaries ${target})
  endif()
endforeach()

add_custom_target(test-binaries)
if(tarnwick_test_binaries)
  add_dependencies(test-binaries ${tarnwick_test_binaries})
endif()

string(TOUPPER "${CMAKE_BUILD_TYPE}" tarnwick_build_type)
set(tarnwick_optimized_build FALSE)
if(tarnwick_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
  set(tarnwick_optimized_build TRUE)
endif()

foreach(target IN LISTS tarnwick_test_code)
  if(tarnwick_optimized_build)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(TARNWICK_UNITY_TESTS)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  endif()
endforeach()
