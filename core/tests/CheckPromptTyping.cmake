# A prompt takes only our literals, owner text, and outside and AI text through their forms: the ordinary uses
# compile, and adding a plain string, view, pointer or character buffer filled at run time to a prompt, handing one to a form, making owner text
# but by its named constructor, making AI text but in the records decoded from AI replies, or placing outside
# or AI text but through its forms, does not.
# Run with -DCXX=<the compiler> -DSOURCE_DIR=<the source tree>.
cmake_minimum_required(VERSION 3.25)

set(source "${SOURCE_DIR}/core/tests/prompt-typing/PromptUses.cpp")
set(problems "")
foreach(case RANGE 0 15)
  execute_process(COMMAND "${CXX}" -std=c++20 -fsyntax-only -I${SOURCE_DIR} -DPROMPT_CASE=${case} "${source}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(case EQUAL 0 AND NOT result EQUAL 0)
    list(APPEND problems "the ordinary uses do not compile:\n${output}")
  elseif(case GREATER 0 AND result EQUAL 0)
    list(APPEND problems "case ${case} puts plain text into a prompt and compiles")
  elseif(case GREATER 0 AND NOT output MATCHES "error: (no match|no matching|invalid initialization|could not convert|conversion from|.* is private|.* is not a constant expression)")
    list(APPEND problems "case ${case} fails for another reason:\n${output}")
  endif()
endforeach()
if(problems)
  string(REPLACE ";" "\n  " listed "${problems}")
  message(FATAL_ERROR "Prompt typing:\n  ${listed}")
endif()
message(STATUS "Plain text cannot be added to a prompt")
