// Precompiled header of every GoogleTest program without Qt (tests/CMakeLists.txt,
// the target test_pch): GoogleTest and the standard headers most test files include.
// Only headers that a test includes anyway belong here; each test file still includes
// what it uses, so it also builds with -DCORVANE_TEST_PCH=OFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
