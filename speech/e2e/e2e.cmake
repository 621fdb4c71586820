# End-to-end tests of the Linux backends against private PulseAudio daemons,
# and what the benchmark and the demo share with them. Included from
# platform/linux.cmake; paths are relative to speech/.

add_library(speech_e2e_support STATIC
  e2e/host_process.cpp
  e2e/recordings.cpp
  e2e/virtual_microphone.cpp
  e2e/word_error_rate.cpp
)
target_include_directories(speech_e2e_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(speech_e2e_support PRIVATE
  TARNWICK_POCKETSPHINX_TESTDATA="/usr/share/pocketsphinx/test/data")
target_link_libraries(speech_e2e_support PUBLIC PkgConfig::LIBPULSE Threads::Threads)

# libpulse is not built with ThreadSanitizer, whose view of its locks would be
# blind; these tests run in the release and address-sanitizer builds. They get
# the labels "e2e" and "no-tsan" from a file that CTest reads after the
# discovered tests (a list does not pass through gtest_discover_tests).
set(TARNWICK_E2E_LABELS_FILE ${CMAKE_CURRENT_BINARY_DIR}/speech_e2e_labels.cmake)
file(WRITE ${TARNWICK_E2E_LABELS_FILE} [=[
foreach(test IN LISTS speech_pulseaudio_e2e_test_TESTS speech_dictation_e2e_test_TESTS)
  set_tests_properties(${test} PROPERTIES LABELS "e2e;no-tsan")
endforeach()
]=])

add_executable(speech_pulseaudio_e2e_test e2e/pulseaudio_backend_e2e_test.cpp)
target_link_libraries(speech_pulseaudio_e2e_test PRIVATE
  speech_e2e_support speech_platform_linux GTest::gtest_main)
gtest_discover_tests(speech_pulseaudio_e2e_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 60)

# The helper's tests need the tarnwick-speech target, which is defined after
# this file is read: they are added once the directory is complete.
function(tarnwick_add_speech_e2e_tests)
  if(NOT TARGET tarnwick-speech)
    return()
  endif()
  find_package(nlohmann_json 3 REQUIRED)
  add_executable(speech_dictation_e2e_test e2e/dictation_e2e_test.cpp)
  target_compile_definitions(speech_dictation_e2e_test PRIVATE
    TARNWICK_SPEECH_PATH="$<TARGET_FILE:tarnwick-speech>")
  target_link_libraries(speech_dictation_e2e_test PRIVATE
    speech_e2e_support nlohmann_json::nlohmann_json GTest::gtest_main)
  add_dependencies(speech_dictation_e2e_test tarnwick-speech)
  gtest_discover_tests(speech_dictation_e2e_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 30 PROPERTIES TIMEOUT 90)
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${TARNWICK_E2E_LABELS_FILE})

  add_executable(speech-bench bench/speech_bench.cpp)
  target_compile_definitions(speech-bench PRIVATE
    TARNWICK_SPEECH_PATH="$<TARGET_FILE:tarnwick-speech>")
  target_link_libraries(speech-bench PRIVATE speech_e2e_support nlohmann_json::nlohmann_json)
  add_dependencies(speech-bench tarnwick-speech)

  add_executable(speech-demo demo/speech_demo.cpp)
  target_compile_definitions(speech-demo PRIVATE
    TARNWICK_SPEECH_PATH="$<TARGET_FILE:tarnwick-speech>")
  target_link_libraries(speech-demo PRIVATE speech_e2e_support)
  add_dependencies(speech-demo tarnwick-speech)
endfunction()
cmake_language(DEFER CALL tarnwick_add_speech_e2e_tests)
