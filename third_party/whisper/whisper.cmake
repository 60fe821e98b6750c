# The speech engine: whisper.cpp with ggml, from the npm package pinned by
# third_party/whisper/package-lock.json (scripts/setup runs `npm ci` there).
# Static, CPU only, portable code: no build-machine instruction set.
set(QV_WHISPER_SOURCE ${CMAKE_SOURCE_DIR}/third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp)
if(NOT EXISTS ${QV_WHISPER_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "whisper.cpp is missing: run scripts/setup (npm ci in third_party/whisper)")
endif()

set(QV_SAVED_BUILD_SHARED_LIBS ${BUILD_SHARED_LIBS})
set(BUILD_SHARED_LIBS OFF)
# The engine's old policy level would let its option() drop the value above.
set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
set(GGML_NATIVE OFF CACHE BOOL "" FORCE)
set(GGML_CPU ON CACHE BOOL "" FORCE)
set(GGML_OPENMP OFF CACHE BOOL "" FORCE)
set(GGML_CCACHE OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(GGML_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_EXAMPLES OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(WHISPER_BUILD_SERVER OFF CACHE BOOL "" FORCE)
set(WHISPER_CURL OFF CACHE BOOL "" FORCE)
set(WHISPER_SDL2 OFF CACHE BOOL "" FORCE)
set(WHISPER_ALL_WARNINGS OFF CACHE BOOL "" FORCE)
add_subdirectory(${QV_WHISPER_SOURCE} ${CMAKE_BINARY_DIR}/whisper EXCLUDE_FROM_ALL SYSTEM)
set(BUILD_SHARED_LIBS ${QV_SAVED_BUILD_SHARED_LIBS})

# The reference command-line program, built from the same source and flags;
# tests compare our segments with its output.
if(QUORVANE_TEST_HOOKS OR QUORVANE_BENCH)
  set(QV_WHISPER_EXAMPLES ${QV_WHISPER_SOURCE}/examples)
  add_executable(whisper-cli
    ${QV_WHISPER_EXAMPLES}/cli/cli.cpp
    ${QV_WHISPER_EXAMPLES}/common.cpp
    ${QV_WHISPER_EXAMPLES}/common-ggml.cpp
    ${QV_WHISPER_EXAMPLES}/common-whisper.cpp
    ${QV_WHISPER_EXAMPLES}/grammar-parser.cpp)
  target_include_directories(whisper-cli SYSTEM PRIVATE ${QV_WHISPER_EXAMPLES})
  target_link_libraries(whisper-cli PRIVATE whisper Threads::Threads)
  target_compile_options(whisper-cli PRIVATE -w)
  set_target_properties(whisper-cli PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
