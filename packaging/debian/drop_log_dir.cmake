# Run by CPack after it staged the installation and before it packs it (CPACK_PRE_BUILD_SCRIPTS):
# takes the daemon's log directory (the only thing staged under /var) out of the Debian package.
# The tmpfiles.d entry creates it (postinst right away, systemd at every boot): a directory the
# package owned would hold the daemon's log when the package is removed, which dpkg refuses to
# delete with a warning.
file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/var")
