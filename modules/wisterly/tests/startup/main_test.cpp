// The test program's application object (the page tests need widgets).

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
