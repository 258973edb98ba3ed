# The terminal layer decodes keys with libtermkey and reads terminal
# capabilities with unibilium.
pkg_check_modules(TERMKEY REQUIRED IMPORTED_TARGET termkey)
pkg_check_modules(UNIBILIUM REQUIRED IMPORTED_TARGET unibilium)
target_link_libraries(wren PUBLIC PkgConfig::TERMKEY PkgConfig::UNIBILIUM)
# rtkit is asked for real-time priority over the system bus with sd-bus.
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
target_link_libraries(wren PUBLIC PkgConfig::SYSTEMD)
