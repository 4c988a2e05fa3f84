# corvan_add_fuzzer(name SOURCES ... LIBS ... [SECONDS n])
# A libFuzzer target, built only with CORVAN_FUZZ, and a CTest run of it bounded in time
# (label "fuzz") over the seed corpus in tests/data/fuzz/<name> when that folder exists.
add_custom_target(corvan-fuzz)

# The libraries a fuzz target links are instrumented as well: coverage of the code under test is
# what steers the fuzzer, and the sanitizers must see faults there, not only in the harness.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
add_link_options(-fsanitize=address,undefined)

function(corvan_add_fuzzer name)
  cmake_parse_arguments(F "" "SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 60)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(corvan-fuzz ${name})
  set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${name})
  set(seeds ${PROJECT_SOURCE_DIR}/tests/data/fuzz/${name})
  file(MAKE_DIRECTORY ${corpus})
  set(args -max_total_time=${F_SECONDS} -rss_limit_mb=2048 -print_final_stats=1 ${corpus})
  if(EXISTS ${seeds})
    list(APPEND args ${seeds})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()
