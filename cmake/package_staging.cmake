# Run by CPack on its staging folder before it packs the Debian package, for
# what belongs to the package only, not to `cmake --install`:
#  - the .comment section (the compiler's name and version, which GCC's
#    start-up files and the C++ runtime put in every program) taken out of
#    the programs, as Debian's own packaging does; CPack's strip leaves it;
#  - lintian's overrides (packaging/lintian-overrides, each with its reason)
#    where lintian looks for them.
file(GLOB_RECURSE ECM_STAGED_PROGRAMS "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS ECM_STAGED_PROGRAMS)
    execute_process(COMMAND "${CPACK_ECM_OBJCOPY}" --remove-section=.comment "${program}"
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "objcopy could not take .comment out of ${program}")
    endif()
endforeach()
file(MAKE_DIRECTORY "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides")
file(COPY_FILE "${CPACK_ECM_SOURCE_DIR}/packaging/lintian-overrides"
    "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/lintian/overrides/ecmlink")
