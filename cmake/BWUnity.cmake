# Unity builds: the .cpp files of a target are compiled in batches, each batch one compiler run that includes
# several sources. The libraries' headers (the standard library, nlohmann/json, GoogleTest, Qt) are parsed, and
# their templates instantiated and compiled, once per batch instead of once per file; in a Debug build with
# the sanitizers that roughly halves the build's work.
#
# A file joins the batch its path hashes to, and the number of batches of a target only changes when its
# file count doubles or halves, so adding or removing a file recompiles one batch, not all that follow it.
# The batch files include the sources by their path from the repository root, so ccache hits them from any
# checkout folder.
#
# Everything a source declares at namespace scope, also in an anonymous namespace, is seen by the sources
# after it in its batch: two files that define the same helper clash. Give such helpers one home or names of
# their own (e.g. in a namespace named after the file); the ALONE list of a target is for the files that must be
# compiled on their own (compile definitions of their own). -DBW_UNITY_BUILD=OFF builds every file alone. A
# using-directive at namespace scope (`using namespace kit;`, `using namespace foo_detail;`) reaches the files after
# it too, and argument-dependent lookup finds a header's function beside a file's own of the same name: a name kept
# to one file is only safe when no other file of the target declares it anywhere it can be seen.
#
# Batches of 16 sources take a quarter less compile work than batches of 8 for the test programs, batches of 32 a
# fifth less again, the application's library too, batches of 64 a twelfth less again in the sanitized build and a
# quarter less in the optimised one, and batches of 128 (the application's library in two batches instead of
# four) a fifth less again in the sanitized build and an eighth less in the optimised one (each batch compiles the
# inline functions and templates its sources use once more, and an optimised build optimises them once more). A
# batch of the application's library takes up to about 4.5 GB in the sanitized build; the top CMakeLists.txt
# sizes the pool of compiles to the machine's memory. Every build batches alike, so the sanitized tests compile
# the sources together exactly as the package does.
option(BW_UNITY_BUILD "Compile the sources of a target in batches (unity build)" ON)
set(BW_UNITY_BATCH_SIZE 128 CACHE STRING "Average number of sources in one batch of a unity build")

# bw_unity_sources(<target> <out-var> SOURCES <files...> [ALONE <files...>])
#
# Returns in <out-var> what <target> compiles instead of SOURCES: the batch files and the ALONE files (paths
# from the calling folder, or absolute), plus the batched sources themselves marked as not compiled, so they
# stay part of the target for tools. Files other than .cpp are passed through.
function(bw_unity_sources target out)
  cmake_parse_arguments(ARG "" "" "SOURCES;ALONE" ${ARGN})
  set(alone)
  foreach(file IN LISTS ARG_ALONE)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND alone ${file})
  endforeach()
  set(result)
  set(batched)
  # The ALONE files count too, so that naming one leaves the other files in their batches.
  set(count 0)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(NOT BW_UNITY_BUILD OR NOT src MATCHES "\\.cpp$" OR rel MATCHES "^\\.\\./")
      list(APPEND result ${src})
    elseif(src IN_LIST alone)
      list(APPEND result ${src})
      math(EXPR count "${count} + 1")
    else()
      list(APPEND batched ${rel})
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  list(LENGTH batched batched_count)
  if(batched_count LESS 2)
    foreach(rel IN LISTS batched)
      list(APPEND result ${PROJECT_SOURCE_DIR}/${rel})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
    return()
  endif()
  # The smallest power of two of batches that keeps them at most BW_UNITY_BATCH_SIZE files on average.
  set(batches 1)
  math(EXPR limit "${batches} * ${BW_UNITY_BATCH_SIZE}")
  while(count GREATER limit)
    math(EXPR batches "${batches} * 2")
    math(EXPR limit "${batches} * ${BW_UNITY_BATCH_SIZE}")
  endwhile()
  list(SORT batched)
  foreach(index RANGE 1 ${batches})
    set(batch_${index} "")
  endforeach()
  foreach(rel IN LISTS batched)
    string(MD5 hash "${rel}")
    string(SUBSTRING ${hash} 0 6 hash)
    math(EXPR index "(0x${hash} % ${batches}) + 1")
    string(APPEND batch_${index} "#include \"${rel}\"\n")
    set_source_files_properties(${PROJECT_SOURCE_DIR}/${rel} PROPERTIES HEADER_FILE_ONLY ON)
    list(APPEND result ${PROJECT_SOURCE_DIR}/${rel})
  endforeach()
  foreach(index RANGE 1 ${batches})
    if(NOT batch_${index} STREQUAL "")
      set(file ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${file} CONTENT "// Generated: one compiler run for these sources of ${target}.\n${batch_${index}}" @ONLY)
      # g++ warns (-Wsubobject-linkage) when a type with external linkage, a coroutine's frame among them, holds
      # a file-local type outside the main file of the compiler run: the hazard of a header seen by several
      # programs' parts. A batch's sources are seen by that batch alone, so the warning does not apply to them.
      set_source_files_properties(${file} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      list(APPEND result ${file})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
