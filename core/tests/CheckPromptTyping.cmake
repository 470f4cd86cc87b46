# A prompt takes only our literals, owner text, and outside and AI text through their forms: the ordinary uses
# compile, and adding a plain string, view, pointer or character buffer filled at run time to a prompt, handing one to a form, making owner text
# but by its named constructor, making AI text but in the records decoded from AI replies, or placing outside
# or AI text but through its forms, does not. The refused uses are compiled together, once: the compiler reports
# each where it stands, and the lines of case <n> are numbered from <n>000 (see PromptUses.cpp).
# Run with -DCXX=<the compiler> -DSOURCE_DIR=<the source tree>.
cmake_minimum_required(VERSION 3.25)

set(source "${SOURCE_DIR}/core/tests/prompt-typing/PromptUses.cpp")
set(cases 15)
set(refusal "error: (no match|no matching|invalid initialization|could not convert|conversion from|.* is private|.* is not a constant expression)")
set(problems "")
execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I${SOURCE_DIR} -DPROMPT_CASE=0 "${source}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  list(APPEND problems "the ordinary uses do not compile:\n${output}")
endif()
execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I${SOURCE_DIR} -DPROMPT_CASE=-1 "${source}"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
# Each error the compiler reports, by the case its line belongs to (a semicolon in a message would part a CMake list).
string(REPLACE ";" "," output "${output}")
string(REGEX MATCHALL "PromptUses\\.cpp:[0-9]+:[0-9]+: error: [^\n]*" errors "${output}")
foreach(error IN LISTS errors)
  string(REGEX REPLACE "^PromptUses\\.cpp:([0-9]+):.*" "\\1" line "${error}")
  math(EXPR case "${line} / 1000")
  if(case LESS 1 OR case GREATER cases)
    list(APPEND problems "the refused uses fail outside their cases:\n${error}")
  elseif(error MATCHES "${refusal}")
    set(refused_${case} TRUE)
  else()
    string(APPEND other_${case} "\n${error}")
  endif()
endforeach()
foreach(case RANGE 1 ${cases})
  if(refused_${case})
    continue()
  elseif(DEFINED other_${case})
    list(APPEND problems "case ${case} fails for another reason:${other_${case}}")
  else()
    list(APPEND problems "case ${case} puts plain text into a prompt and compiles")
  endif()
endforeach()
if(result EQUAL 0 AND NOT problems)
  list(APPEND problems "the refused uses compile")
endif()
if(problems)
  string(REPLACE ";" "\n  " listed "${problems}")
  message(FATAL_ERROR "Prompt typing:\n  ${listed}")
endif()
message(STATUS "Plain text cannot be added to a prompt")
