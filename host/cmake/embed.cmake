# One step of the build-time generator (host/tools/embed.cpp), with what it reads:
#   expenses_embed(OUTPUT ARGS mode out-file ... DEPENDS file... COMMENT text)
# EXPENSES_EMBED and EXPENSES_EMBED_DEPENDS name the generator, built natively even in a cross build.
function(expenses_embed output)
  cmake_parse_arguments(PARSE_ARGV 1 EMBED "" "COMMENT" "ARGS;DEPENDS")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${EXPENSES_EMBED} ${EMBED_ARGS}
    DEPENDS ${EXPENSES_EMBED_DEPENDS} ${EMBED_DEPENDS}
    COMMENT "${EMBED_COMMENT}"
    VERBATIM)
endfunction()
