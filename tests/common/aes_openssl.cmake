# Our AES against OpenSSL's, in a test program of its own so that no other test program
# (and no library) links OpenSSL. Debian: libssl-dev.
find_package(OpenSSL COMPONENTS Crypto)
if(OpenSSL_FOUND)
  corvane_add_test(common_aes_openssl_tests LABEL unit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/aes_vs_openssl.cpp
    LIBS common OpenSSL::Crypto)
else()
  message(WARNING "OpenSSL not found (libssl-dev): the AES comparison test is not built")
endif()
