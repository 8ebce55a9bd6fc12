// The translation unit that carries a test precompiled header (tests/support/CMakeLists.txt).
