# Warnings for the project's own code (not for third-party sources such as GoogleTest).
function(rawconv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow
 -Wcast-align -Wundef -Werror=return-type)
endfunction()
