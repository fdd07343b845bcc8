// What nearly every test translation unit parses: precompiled once for all test
// binaries when the compiler is clang (see quorvane_test), which takes about a
// third off each unit's compile under the sanitizers. Add only headers that
// most tests already include.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
