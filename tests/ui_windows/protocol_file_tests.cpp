// The protocol file: off by default, stamped lines of the bus traffic while it
// is on, kept in Quorvel.ini, and nothing more once it is off.

#include <gtest/gtest.h>

#include <string>

#include "app/protocol_file.h"
#include "tests/ui_windows/service_window_fixture.h"

namespace {

TEST_F(ServiceWindow, ProtocolFileIsOffByDefaultAndWritesStampedLinesWhenOn) {
    start();
    HMENU menu = GetMenu(mainWindow().window);
    EXPECT_EQ(GetMenuState(menu, IDM_PROTOCOL_FILE, MF_BYCOMMAND) & MF_CHECKED, 0u);
    const std::string path = protocolFilePath();
    startConnectionTest();
    ASSERT_TRUE(idle());
    EXPECT_EQ(readFile(path), "") << "off by default";

    command(IDM_PROTOCOL_FILE);
    EXPECT_NE(GetMenuState(menu, IDM_PROTOCOL_FILE, MF_BYCOMMAND) & MF_CHECKED, 0u);
    char ini[settingsPathCapacity];
    settingsFilePath(ini);
    EXPECT_EQ(readProfileInt(ini, "COM", "protocolfile", -1), 1);
    EXPECT_NE(path.find("\\Quorvel-"), std::string::npos);
    startConnectionTest();
    ASSERT_TRUE(idle());
    command(IDM_PROTOCOL_FILE);
    EXPECT_EQ(readProfileInt(ini, "COM", "protocolfile", -1), 0);

    const std::string log = readFile(path);
    // "HH:MM:SS.mmm " before every line, CR LF after it.
    const std::size_t line = log.find("mbus-Param   br:9600   command:HALLO");
    ASSERT_NE(line, std::string::npos) << log;
    ASSERT_GE(line, 13u);
    const std::string stamp = log.substr(line - 13, 13);
    EXPECT_TRUE(stamp[2] == ':' && stamp[5] == ':' && stamp[8] == '.' && stamp[12] == ' ') << stamp;
    EXPECT_NE(log.find("TX: 5 Bytes written\r\n"), std::string::npos) << log;
    // One message a line, each with its own stamp: the command line, the
    // frame counts, the hex dumps and the outcome are never glued.
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    auto stamped = [](const std::string& line) {
        return line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ';
    };
    int commandLines = 0;
    for (const std::string& line : lines) {
        EXPECT_TRUE(stamped(line)) << line;
        const std::string message = line.substr(13);
        EXPECT_EQ(message.find('\n'), std::string::npos) << line;
        if (message.rfind("mbus-Param", 0) == 0) {
            ++commandLines;
            EXPECT_EQ(message.substr(message.size() - 7), "param:0") << line;
        }
        if (message.rfind("RX: ", 0) == 0 && message.find("readed") != std::string::npos) {
            EXPECT_EQ(message.substr(message.size() - 16), "readed from MBus") << line;
        }
        if (message.find("response = ") != std::string::npos) {
            EXPECT_EQ(message.rfind("HALLO", 0), 0u) << line;
        }
    }
    EXPECT_EQ(commandLines, 2) << "the connection test runs HALLO twice";
    const std::size_t size = log.size();
    startConnectionTest();
    ASSERT_TRUE(idle());
    EXPECT_EQ(readFile(path).size(), size) << "nothing more once it is off";
}

}  // namespace
