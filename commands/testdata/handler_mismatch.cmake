# A change of the page contract that a handler no longer matches stops the
# build: album_handler.cc, written for contract_before/, compiles against the
# argument structs and reply types generated from it, and fails to compile
# against those of contract_after/ (arguments changed) and
# contract_reply_changed/ (replies changed), when it takes another command's
# struct, and when it answers by itself instead of returning its reply type.
#
#   cmake -DNODE=<node> -DCXX=<c++ compiler> -DSOURCE_DIR=<project root>
#         -DWORK_DIR=<scratch folder> -P handler_mismatch.cmake
set(here ${SOURCE_DIR}/commands/testdata)

function(generate_and_compile contract extra expect_success expect_text)
  set(out ${WORK_DIR}/${contract})
  file(REMOVE_RECURSE ${out})
  execute_process(COMMAND ${NODE} ${SOURCE_DIR}/pages/contract/generate.mjs cpp-args ${out} ${here}/${contract}
                  RESULT_VARIABLE generated ERROR_VARIABLE generate_error)
  if(NOT generated EQUAL 0)
    message(FATAL_ERROR "the generator refused ${contract}: ${generate_error}")
  endif()
  execute_process(COMMAND ${CXX} -std=c++20 -fsyntax-only -Wall -Wextra -Werror ${extra} -I${SOURCE_DIR} -I${out}
                          ${INCLUDES} ${here}/album_handler.cc
                  RESULT_VARIABLE compiled OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expect_success AND NOT compiled EQUAL 0)
    message(FATAL_ERROR "album_handler.cc does not compile against ${contract} ${extra}:\n${output}")
  endif()
  if(NOT expect_success)
    if(compiled EQUAL 0)
      message(FATAL_ERROR "album_handler.cc compiled against ${contract} ${extra}")
    endif()
    foreach(text IN LISTS expect_text)
      string(FIND "${output}" "${text}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "compiling against ${contract} ${extra} failed without \"${text}\":\n${output}")
      endif()
    endforeach()
  endif()
endfunction()

generate_and_compile(contract_before "" TRUE "")
generate_and_compile(contract_after "" FALSE "has no member named;args.title;args.album_id")
generate_and_compile(contract_reply_changed "" FALSE
                     "no non-static data member named;returns its generated reply type (Args::Reply)")
generate_and_compile(contract_before "-DTAKES_OTHER_STRUCT" FALSE
                     "the handler of a command takes (const CommandRequest&, its generated argument struct)")
generate_and_compile(contract_before "-DANSWERS_BY_ITSELF" FALSE
                     "only a command whose reply is open or that is listed in cpp.json")
