# The connect-time tests of broker fronts use Qt's sockets.
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(terminal_core PUBLIC Qt6::Network)
