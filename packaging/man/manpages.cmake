# Manual pages made at build time from each program's --help and --version
# with help2man, so that they say what the program does; an include file per
# page adds what --help does not tell. ttr-control speaks Russian: its page
# from --help is the Russian one, and the English page is written by hand and
# checked against --help for every option.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(WARNING "help2man not found: no manual pages (scripts/install-deps.sh installs it)")
  return()
endif()

set(man_out ${CMAKE_CURRENT_BINARY_DIR}/man)
set(man_pages "")

# ttr_help2man(PROGRAM LANGUAGE [HELP_OPTION]): LANGUAGE is a subfolder of
# man/ ("" for English) and picks the include file man/PROGRAM[.LANGUAGE].h2m;
# HELP_OPTION is the option whose output the page is made of (--help).
function(ttr_help2man program language)
  set(help_option --help)
  if(ARGC GREATER 2)
    set(help_option ${ARGV2})
  endif()
  set(h2m ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.h2m)
  set(locale C.UTF-8)
  set(section man1)
  if(language)
    set(h2m ${CMAKE_CURRENT_SOURCE_DIR}/man/${program}.${language}.h2m)
    string(TOUPPER ${language} region)
    set(locale ${language}_${region}.UTF-8)
    set(section ${language}/man1)
  endif()
  set(dir ${man_out}/${section})
  set(page ${dir}/${program}.1)
  add_custom_command(
    OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --locale=${locale} --help-option=${help_option}
            --include=${h2m} --output=${page} $<TARGET_FILE:${program}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${program} ${h2m}
    COMMENT "Manual page of ${program} ${language}"
    VERBATIM)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section})
  set(man_pages ${man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

ttr_help2man(ttr-control ru)
ttr_help2man(ttr-sim "")
if(TARGET ttr-cli)
  # Its --help is Russian through and through (CLI11's own words included):
  # a Russian page, which is also its page in man1, as it has no other face.
  # Every command with its own options: --help-all.
  ttr_help2man(ttr-cli ru --help-all)
  install(FILES ${man_out}/ru/man1/ttr-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The English page of ttr-control: by hand, checked against --help.
set(page ${man_out}/man1/ttr-control.1)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/man/ttr-control.1.in ${page}.in @ONLY)
add_custom_command(
  OUTPUT ${page}.gz
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:ttr-control> -DPAGE=${page}.in
          -P ${CMAKE_CURRENT_SOURCE_DIR}/man/check_options.cmake
  COMMAND ${CMAKE_COMMAND} -E copy ${page}.in ${page}
  COMMAND gzip -9nf ${page}
  DEPENDS ttr-control ${page}.in ${CMAKE_CURRENT_SOURCE_DIR}/man/check_options.cmake
  COMMENT "Manual page of ttr-control (English)"
  VERBATIM)
list(APPEND man_pages ${page}.gz)
install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

add_custom_target(ttr-manpages ALL DEPENDS ${man_pages})
