# Warnings are errors in our own code; third-party headers come in as system headers.
# GCC 12 reports std::string copies at -O3 as overlapping (-Wrestrict, GCC bug 105329): a false alarm.
# Clang (the fuzz preset) spells the local-shadowing warning its own way. Options structs are filled
# with designated initialisers, which leave the other fields at their defaults on purpose. Under the
# sanitizers GCC's -Wmaybe-uninitialized misreads the instrumented standard library (optional, regex):
# it stays on in the plain build, which sees the same code.
function(corvane_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wnon-virtual-dtor
    -Wold-style-cast -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers -Werror
    $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local -Wno-restrict>
    $<$<CXX_COMPILER_ID:Clang>:-Wshadow-uncaptured-local>)
  if(CORVANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()
