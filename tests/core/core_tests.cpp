// The seams of the portable core and the code page of the build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mbus/core/debug_protocol.h"
#include "mbus/core/fixed_text.h"

TEST(CodePage, LiteralsAreWindows1252Bytes) {
    const char degree[] = "°";
    ASSERT_EQ(sizeof degree, 2u);
    EXPECT_EQ(static_cast<unsigned char>(degree[0]), 0xB0);
    const char umlaut[] = "ä";
    EXPECT_EQ(static_cast<unsigned char>(umlaut[0]), 0xE4);
}

TEST(DebugProtocol, SinkReceivesFormattedTextAndLongLinesAreCut) {
    std::vector<std::string> lines;
    setDebugProtocolSink([&](const char* text) { lines.emplace_back(text); });
    debugProtocol("timeout = %d ms\n", 398);
    std::string longArg(10000, 'x');
    debugProtocol("%s", longArg.c_str());
    setDebugProtocolSink({});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "timeout = 398 ms\n");
    EXPECT_EQ(lines[1].size(), 4095u);
}

TEST(FixedText, CopyAndFormatStayInsideTheArray) {
    char text[8];
    copyText(text, "0123456789");
    EXPECT_STREQ(text, "0123456");
    formatText(text, "%d-%s", 42, "abcdefgh");
    EXPECT_STREQ(text, "42-abcd");
    copyText(text, nullptr);
    EXPECT_STREQ(text, "");
}
