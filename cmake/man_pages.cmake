# The manual pages of docs/man/ as they are installed: each page configured
# for one install prefix and one release, then gzipped the way Debian ships
# them. cmake/install.cmake runs it at install time, when the prefix is known
# (`cmake --install --prefix`, /usr for the package); scripts/check-man.sh runs
# it on its own:
#   cmake -DECM_SOURCE_DIR=. -DECM_VERSION=1.0.0 -DECM_PREFIX=/usr \
#         -DECM_MAN_OUTPUT=out -P cmake/man_pages.cmake
# ECM_DATADIR and ECM_DOCDIR (relative to the prefix, or absolute) default to
# GNUInstallDirs' share and share/doc/ecmlink; ECM_GZIP names the gzip program,
# and without it the pages are left uncompressed. Out: ECM_MAN_OUTPUT/<page>.1
# (and <page>.1.gz), the list of them in ECM_MAN_PAGES.
#
# What a page may name, as @NAME@:
#   @PROJECT_VERSION@   the version, in the footer
#   @ECM_RELEASE_DATE@  the date of the newest entry of packaging/changelog,
#                       YYYY-MM-DD, in the footer
#   @ECM_DATA_DIR@      where the shipped definition file is, e.g. /usr/share/ecmlink
#   @ECM_DOC_DIR@       where the README and docs/ are, e.g. /usr/share/doc/ecmlink
# Any other @NAME@ stops the install: configure_file would make it empty.

# The policies of the project's CMake version (IN_LIST among them), here only:
# at install time this file is included into cmake_install.cmake.
cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# A folder of the install, as a page writes it: as given when absolute, else
# under the prefix.
function(ecm_man_install_path out dir)
    if(IS_ABSOLUTE "${dir}")
        set(path "${dir}")
    else()
        set(path "${ECM_PREFIX}/${dir}")
    endif()
    cmake_path(NORMAL_PATH path)
    string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
    # A hyphen in a page is a hyphen unless escaped; a path needs minus signs.
    string(REPLACE "-" "\\-" path "${path}")
    set(${out} "${path}" PARENT_SCOPE)
endfunction()

# The release date, YYYY-MM-DD, from the trailer line of the newest entry of
# packaging/changelog: " -- Name <address>  Fri, 25 Dec 2026 00:00:00 +0000".
function(ecm_man_release_date out)
    file(STRINGS "${ECM_SOURCE_DIR}/packaging/changelog" trailers REGEX "^ -- ")
    list(GET trailers 0 newest)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    if(NOT newest MATCHES ">  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
        message(FATAL_ERROR "man_pages.cmake: no date in packaging/changelog's line '${newest}'")
    endif()
    set(day "${CMAKE_MATCH_1}")
    set(year "${CMAKE_MATCH_3}")
    list(FIND months "${CMAKE_MATCH_2}" month)
    if(month EQUAL -1)
        message(FATAL_ERROR "man_pages.cmake: no month in packaging/changelog's line '${newest}'")
    endif()
    math(EXPR month "${month} + 1")
    string(REGEX REPLACE "^([0-9])$" "0\\1" month "${month}")
    string(REGEX REPLACE "^([0-9])$" "0\\1" day "${day}")
    set(${out} "${year}-${month}-${day}" PARENT_SCOPE)
endfunction()

# Every page of docs/man/, configured into ECM_MAN_OUTPUT (and gzipped).
function(ecm_make_man_pages)
    foreach(var ECM_SOURCE_DIR ECM_VERSION ECM_PREFIX ECM_MAN_OUTPUT)
        if(NOT DEFINED ${var})
            message(FATAL_ERROR "man_pages.cmake: ${var} is not set")
        endif()
    endforeach()
    if(NOT DEFINED ECM_DATADIR)
        set(ECM_DATADIR share)
    endif()
    if(NOT DEFINED ECM_DOCDIR)
        set(ECM_DOCDIR share/doc/ecmlink)
    endif()
    # The values the pages name; configure_file reads them from this scope.
    set(PROJECT_VERSION "${ECM_VERSION}")
    ecm_man_release_date(ECM_RELEASE_DATE)
    ecm_man_install_path(ECM_DATA_DIR "${ECM_DATADIR}/ecmlink")
    ecm_man_install_path(ECM_DOC_DIR "${ECM_DOCDIR}")
    set(known PROJECT_VERSION ECM_RELEASE_DATE ECM_DATA_DIR ECM_DOC_DIR)
    string(JOIN "@, @" known_text ${known})

    file(GLOB sources "${ECM_SOURCE_DIR}/docs/man/*.1")
    file(MAKE_DIRECTORY "${ECM_MAN_OUTPUT}")
    set(pages)
    foreach(source IN LISTS sources)
        file(READ "${source}" text)
        string(REGEX MATCHALL "@[A-Za-z0-9_]+@" names "${text}")
        foreach(name IN LISTS names)
            string(REPLACE "@" "" name "${name}")
            if(NOT name IN_LIST known)
                message(FATAL_ERROR "${source} names @${name}@; a page may name only @${known_text}@")
            endif()
        endforeach()
        get_filename_component(page "${source}" NAME)
        configure_file("${source}" "${ECM_MAN_OUTPUT}/${page}" @ONLY)
        if(ECM_GZIP)
            # -n: no name or time stamp inside, so the same page gives the same
            # bytes; -k keeps the configured page beside it for reading.
            execute_process(COMMAND "${ECM_GZIP}" -9nkf "${ECM_MAN_OUTPUT}/${page}"
                COMMAND_ERROR_IS_FATAL ANY)
            list(APPEND pages "${ECM_MAN_OUTPUT}/${page}.gz")
        else()
            list(APPEND pages "${ECM_MAN_OUTPUT}/${page}")
        endif()
    endforeach()
    set(ECM_MAN_PAGES "${pages}" PARENT_SCOPE)
endfunction()

ecm_make_man_pages()
cmake_policy(POP)
