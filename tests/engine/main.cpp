// The engine tests' entry: a private X server and XDG folders first, then GoogleTest.
#include <gtest/gtest.h>

#include <cstdio>

#include "private_desktop.hpp"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    engine_test::PrivateDesktop desktop;
    if (!desktop.error().empty()) {
        std::fprintf(stderr, "no desktop for the engine tests: %s\n", desktop.error().c_str());
        return 1;
    }
    return RUN_ALL_TESTS();
}
