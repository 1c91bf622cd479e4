# The Debian package, built by CPack's DEB generator from the install rules (`cmake --build
# --preset release --target package`, or scripts/package.sh): the two programs, the service, the
# manual pages, vantryctl's bash completion, the Debian documentation files, the list of
# encrypted-DNS services in /etc/vantry (a conffile: an administrator's edits survive upgrades) and
# the maintainer scripts of packaging/debian/. The programs' library dependencies come from dpkg-shlibdeps.

find_program(VANTRY_GZIP gzip REQUIRED)

# Manual pages and the changelog are compressed at build time, as Debian ships them: gzip -9n
# leaves out the name and time stamp, so that the same text gives the same file.
function(vantry_gzip source output)
  add_custom_command(OUTPUT "${output}"
    COMMAND ${VANTRY_GZIP} -9n -c "${source}" > "${output}"
    DEPENDS "${source}"
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()

set(VANTRY_DOC_BUILD_DIR "${PROJECT_BINARY_DIR}/doc")
file(MAKE_DIRECTORY "${VANTRY_DOC_BUILD_DIR}")
set(VANTRY_COMPRESSED_DOCS)
foreach(page vantryctl.1 vantry-indicator.1 vantryd.8)
  string(REGEX REPLACE ".*\\.([1-9])$" "\\1" section "${page}")
  vantry_gzip("${PROJECT_SOURCE_DIR}/man/${page}" "${VANTRY_DOC_BUILD_DIR}/${page}.gz")
  list(APPEND VANTRY_COMPRESSED_DOCS "${VANTRY_DOC_BUILD_DIR}/${page}.gz")
  install(FILES "${VANTRY_DOC_BUILD_DIR}/${page}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endforeach()

# One changelog entry for the version built, dated the day of the build (SOURCE_DATE_EPOCH, when
# set, fixes the date).
string(TIMESTAMP VANTRY_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
set(VANTRY_MAINTAINER "Vantry maintainers <maintainers@users.noreply.c-seed-eabd33ee.example>")
configure_file("${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in" "${VANTRY_DOC_BUILD_DIR}/changelog" @ONLY)
vantry_gzip("${VANTRY_DOC_BUILD_DIR}/changelog" "${VANTRY_DOC_BUILD_DIR}/changelog.gz")
list(APPEND VANTRY_COMPRESSED_DOCS "${VANTRY_DOC_BUILD_DIR}/changelog.gz")
add_custom_target(vantry_docs ALL DEPENDS ${VANTRY_COMPRESSED_DOCS})
install(FILES "${VANTRY_DOC_BUILD_DIR}/changelog.gz" "${PROJECT_SOURCE_DIR}/packaging/debian/copyright"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
# postinst moves an older installation's files out of /Library with it.
install(PROGRAMS "${PROJECT_SOURCE_DIR}/packaging/debian/migrate-library-paths"
        DESTINATION "${CMAKE_INSTALL_LIBEXECDIR}/vantry")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides"
        DESTINATION "${CMAKE_INSTALL_DATADIR}/lintian/overrides" RENAME vantry)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vantry)
set(CPACK_PACKAGE_VENDOR "Vantry")
set(CPACK_PACKAGE_CONTACT "${VANTRY_MAINTAINER}")
# The first line is the synopsis; CPack indents the others as the control file wants them.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "focus tool that blocks websites and applications on a schedule
vantryd is a root daemon that keeps the blocked websites unreachable and the
blocked applications closed outside the daily break windows: a managed block
in /etc/hosts, DNS routes through systemd-resolved, and its own DNS forwarder
on 127.0.0.1:53 that answers every sub-domain of a blocked site with 0.0.0.0.

vantryctl sets it up and drives it; a password guards everything that loosens
the block.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libsystemd is opened at run time (sd-bus), so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsystemd0")
# systemd-resolved lets every sub-domain of a blocked site be routed to the forwarder; without it
# the hosts block and the forwarder still work.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "systemd-resolved")
# The package installs under /usr, whatever prefix the build tree has. The service unit is
# configured at install time, so its ExecStart names /usr/sbin/vantryd. DESTDIR keeps the absolute
# destinations inside CPack's staging area.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/packaging/debian/drop_log_dir.cmake")
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${PROJECT_SOURCE_DIR}/packaging/debian/conffiles"
    "${PROJECT_SOURCE_DIR}/packaging/debian/postinst"
    "${PROJECT_SOURCE_DIR}/packaging/debian/prerm"
    "${PROJECT_SOURCE_DIR}/packaging/debian/postrm"
    "${PROJECT_SOURCE_DIR}/packaging/debian/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
