# Warning and sanitizer flags for project targets only (never for the
# libraries they link).
add_library(kelvaro_flags INTERFACE)
if(MSVC)
  target_compile_options(kelvaro_flags INTERFACE /W4 /utf-8)
  if(KELVARO_WERROR)
    target_compile_options(kelvaro_flags INTERFACE /WX)
  endif()
else()
  target_compile_options(kelvaro_flags INTERFACE -Wall -Wextra -Wpedantic)
  if(KELVARO_WERROR)
    target_compile_options(kelvaro_flags INTERFACE -Werror)
  endif()
endif()

if(KELVARO_SANITIZE)
  target_compile_options(kelvaro_flags INTERFACE -fsanitize=${KELVARO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kelvaro_flags INTERFACE -fsanitize=${KELVARO_SANITIZE})
endif()
