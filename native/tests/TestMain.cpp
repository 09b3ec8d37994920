#include <gtest/gtest.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
    // Whatever a test forgets, the link never looks beyond loopback in this process.
    ::setenv("KIVO_LAN_INTERFACES", "lo", 1);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
