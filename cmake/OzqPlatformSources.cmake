# ozq_platform_sources(<target> WIN32 <files...> OTHER <files...>): the
# platform's own part of a target, picked here so that the code has no
# platform #if outside the seam.
function(ozq_platform_sources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WIN32;OTHER")
  if(WIN32)
    target_sources(${target} PRIVATE ${arg_WIN32})
  else()
    target_sources(${target} PRIVATE ${arg_OTHER})
  endif()
endfunction()
