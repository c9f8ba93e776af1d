# expenses_cache_dirs(NAME...): sets each NAME not set yet (a -D setting wins) from the scripts' own
# rule of where the install steps keep what they build (scripts/lib/cache-dirs.sh, which honours
# the same names in the environment and $XDG_CACHE_HOME).
function(expenses_cache_dirs)
  execute_process(COMMAND bash "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../../scripts/lib/cache-dirs.sh"
                  OUTPUT_VARIABLE dirs COMMAND_ERROR_IS_FATAL ANY)
  foreach(name IN LISTS ARGN)
    if(NOT ${name} AND dirs MATCHES "(^|\n)${name}=([^\n]*)")
      set(${name} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()
