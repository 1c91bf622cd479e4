# Run by CPack after it staged the installation and before it packs it (CPACK_PRE_BUILD_SCRIPTS):
# takes the daemon's log directory out of the Debian package. The tmpfiles.d entry creates it
# (postinst right away, systemd at every boot): a directory the package owned would hold
# daemon.log when the package is removed, which dpkg refuses to delete with a warning, and a
# Debian package may ship nothing in a new directory at the top of the file system.
file(REMOVE_RECURSE "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/Library")
