# Sealed secrets use OpenSSL's libcrypto (AES-256-GCM). Debian: libssl-dev.
find_package(OpenSSL REQUIRED)
target_link_libraries(terminal_core PUBLIC OpenSSL::Crypto)
