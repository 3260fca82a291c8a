// The port and baud-rate settings against fakes of the window controls and
// of the serial driver, with the real settings file in a fresh current
// directory per test.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mbus/core/debug_protocol.h"
#include "settings/ini_file.h"
#include "settings/port_settings.h"

namespace {

namespace fs = std::filesystem;

// An open port without a line behind it: writes vanish and reads find nothing, both with success,
// until close makes both fail.
class FakeDevice final : public PortDevice {
public:
    bool write(const std::uint8_t*, int) override { return !closed; }
    bool read(std::uint8_t*, int, int& count) override {
        // Set before the result is decided, so the count is valid after a failed read too.
        count = 0;
        return !closed;
    }
    void close() override { closed = true; }
    bool closed = false;
};

// Ports that exist; the port this program holds is exclusive, so it probes
// false and cannot be opened a second time, as with the real driver.
class FakeDriver final : public PortDriver {
public:
    bool probe(int portNumber) override { return available.count(portNumber) && portNumber != held; }
    PortOpenResult open(int portNumber, std::int32_t baudRate) override {
        // Recorded before the probe, so opens also lists the attempts that fail, with the rate
        // they asked for.
        opens.emplace_back(portNumber, baudRate);
        // The same rule as probe: opening the held port again fails until close has released it.
        // This is how a restart in the wrong order shows up in failedOpens.
        if (!probe(portNumber)) {
            ++failedOpens;
            return {SerialPort{}, PortOpenError::cannotOpen};
        }
        held = portNumber;
        auto device = std::make_shared<FakeDevice>();
        // The driver keeps its own reference, so a test can still look at the closed flag after
        // the settings have let go of the port.
        devices.push_back(device);
        return {SerialPort::attach(device), PortOpenError::none};
    }
    void close(SerialPort& port) override {
        ++closes;
        // No port has the number 0, so this means "none held", and the port just released probes
        // true again.
        held = 0;
        SerialPort::close(port);
    }

    // 3 is missing on purpose: the tests use it as the port that is stored but does not exist.
    std::set<int> available{1, 2, 4, 5};
    int held = 0;
    std::vector<std::pair<int, std::int32_t>> opens;
    int failedOpens = 0;
    int closes = 0;
    std::vector<std::shared_ptr<FakeDevice>> devices;
};

// Behaves like a Win32 combo box: selecting a position it does not hold, or
// deleting the selected entry, leaves it without a selection.
class FakeList final : public BaudRateList {
public:
    int count() const override { return static_cast<int>(items.size()); }
    void append(const char* text) override { items.emplace_back(text); }
    void deleteAt(int position) override {
        items.erase(items.begin() + position);
        // An entry removed before the selected one moves the selection down with its text;
        // removing the selected one clears it. With 6 selected, deleting 7 changes nothing and
        // deleting 6 gives -1.
        if (selection == position)
            selection = -1;
        else if (selection > position)
            --selection;
    }
    void select(int position) override { selection = position >= 0 && position < count() ? position : -1; }
    int selected() const override { return selection; }

    std::vector<std::string> items;
    int selection = -1;
};

class FakeStatusLine final : public StatusLine {
public:
    void setText(const char* newText) override { text = newText; }
    std::string text;
};

class FakeMenuItem final : public MenuCheckMark {
public:
    bool isChecked() const override { return checked; }
    void setChecked(bool on) override { checked = on; }
    bool checked = false;
};

// Keeps the state of the numbered boxes and of the window in plain fields. Tests read them to see
// what the settings did, and write to checked to act as the user ticking a box.
class FakeSelectionView final : public PortSelectionView {
public:
    bool create(int& errorNumber) override {
        // The number is passed on through showSelectionFailure, where a test expects to find it
        // unchanged.
        if (createFails) {
            errorNumber = 1407;
            return false;
        }
        // Creating an existing window again succeeds without being counted, so creations tells how
        // many windows were really made.
        if (!created) ++creations;
        created = true;
        return true;
    }
    void setBoxEnabled(int n, bool on) override { enabled[n] = on; }
    void setBoxChecked(int n, bool on) override { checked[n] = on; }
    bool isBoxChecked(int n) const override { return checked[n]; }
    void show() override {
        visible = true;
        ++shows;
    }
    void hide() override { visible = false; }

    // Collected in ascending order, so the result can be compared directly with a sorted list.
    std::vector<int> enabledPorts() const {
        std::vector<int> ports;
        for (int n = 1; n <= lastPortNumber; ++n)
            if (enabled[n]) ports.push_back(n);
        return ports;
    }
    std::vector<int> checkedPorts() const {
        std::vector<int> ports;
        for (int n = 1; n <= lastPortNumber; ++n)
            if (checked[n]) ports.push_back(n);
        return ports;
    }

    bool createFails = false;
    bool created = false;
    int creations = 0;
    int shows = 0;
    bool visible = false;
    // One element more than there are ports, so a port number is its own index; element 0 is
    // unused.
    bool enabled[lastPortNumber + 1] = {};
    bool checked[lastPortNumber + 1] = {};
};

// Joins the real settings code and settings file to the fakes. SetUp enters an empty directory,
// resets the settings and binds the fakes; TearDown undoes this while the fakes, which the
// bindings point to, still exist.
class PortSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Taken before the directory changes, because TearDown has to return here.
        home = fs::current_path();
        directory =
            fs::temp_directory_path() /
            ("quorvel-settings-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that was broken off may have left a settings file behind, which would change the
        // defaults the tests expect.
        fs::remove_all(directory);
        fs::create_directories(directory);
        // The settings file is looked up in the current directory, so this is what gives the test
        // a file of its own.
        fs::current_path(directory);

        // The settings are shared by the whole program and would carry over from the test before.
        // The reset comes before the binding, here and where a test starts over.
        resetPortSettings();
        bindPortSettingsUi(bindings());

        setDebugProtocolSink([this](const char* text) { debugLines.emplace_back(text); });
    }
    void TearDown() override {
        resetPortSettings();
        setDebugProtocolSink({});
        // Windows does not delete a directory that is some process's current one, so the test
        // leaves it first.
        fs::current_path(home);
        fs::remove_all(directory);
    }

    bool fileExists() const { return fs::exists(directory / settingsFileName); }
    std::string fileText() const {
        std::ifstream file(directory / settingsFileName, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void writeFile(const std::string& text) const {
        std::ofstream file(directory / settingsFileName, std::ios::binary | std::ios::trunc);
        file << text;
    }
    int stored(const char* key) const {
        // The full path matters in the Windows build, where the profile calls look for a bare file
        // name in the Windows directory. -999 stands for a missing file or key, as no test stores
        // it.
        return readProfileInt((directory / settingsFileName).string().c_str(), "COM", key, -999);
    }
    bool logged(const std::string& line) const {
        // Compares whole lines, so the expected text has to match from start to end.
        for (const std::string& l : debugLines)
            if (l == line) return true;
        return false;
    }

    // The fakes as the settings' window system.
    PortSettingsUi bindings() {
        // fastTimingMenuItem is not set here; the test of that command adds its own item to these
        // bindings.
        PortSettingsUi ui;
        ui.baudRateList = &list;
        ui.statusLine = &status;
        ui.extendedMenuItem = &menu;
        ui.portSelection = &view;
        ui.driver = &driver;
        ui.focusMainWindow = [this] { ++focusCalls; };
        ui.commandRunning = [this] { return commandRunning; };
        ui.showOpenFailure = [this](PortOpenError error) {
            // Recorded before the user's action runs, because that action may restart the port and
            // report a failure of its own.
            openFailures.push_back(error);
            // The box is up here, and the windows beneath it still take
            // clicks.
            if (onFailedOpen) onFailedOpen();
        };
        ui.showSelectionFailure = [this](int errorNumber) { selectionFailures.push_back(errorNumber); };
        return ui;
    }

    // Start-up as the main window runs it.
    void startUp() {
        // The order matters: the restart loads the stored rate, and the list needs its entries
        // before that rate can be selected in it.
        restartPort();
        fillBaudRateList(list);
        selectBaudRate(list, portSettings().baudRate);
    }

    fs::path home;
    fs::path directory;
    FakeDriver driver;
    FakeList list;
    FakeStatusLine status;
    FakeMenuItem menu;
    FakeSelectionView view;
    int focusCalls = 0;
    // Set by a test to act as if a bus command were using the port; the settings ask for it
    // through commandRunning in the bindings.
    bool commandRunning = false;
    std::vector<std::string> debugLines;
    std::vector<PortOpenError> openFailures;
    std::vector<int> selectionFailures;
    std::function<void()> onFailedOpen;  // what the user does while the failure box is up
};

struct StartCase {
    const char* file;  // null: no settings file
    int port;
    int rate;
    const char* statusLine;
    bool selectionShown;  // and the open fails
    int mainListSelection;
};

// An unknown rate such as 1234 is replaced by 9600, but an impossible port such as 40 is kept,
// shown in the status line and fails to open. 38400 is a valid rate the list of six does not hold,
// hence the selection -1.
constexpr StartCase startCases[] = {
    {nullptr, 1, 9600, "COM 1: 9600 8 EVEN 1", false, 5},
    {"[COM]\nport=2\nbaudrate=1234\n", 2, 9600, "COM 2: 9600 8 EVEN 1", false, 5},
    {"[COM]\nport=4\nbaudrate=300\n", 4, 300, "COM 4: 300 8 EVEN 1", false, 0},
    {"[COM]\nport=2\nbaudrate=38400\n", 2, 38400, "COM 2: 38400 8 EVEN 1", false, -1},
    {"[COM]\nport=0\n", 0, 9600, "COM 0: 9600 8 EVEN 1", true, 5},
    {"[COM]\nport=40\n", 40, 9600, "COM 40: 9600 8 EVEN 1", true, 5},
    {"[COM]\nport=3\nbaudrate=2400\n", 3, 2400, "COM 3: 2400 8 EVEN 1", true, 3},
};

TEST_F(PortSettingsTest, StartUpLoadsValidatesAndOpens) {
    for (const StartCase& c : startCases) {
        SCOPED_TRACE(c.file ? c.file : "no file");
        // Every row stands for a new program start, so the settings, the bindings, the file, the
        // window fakes and the records of the row before are cleared first.
        resetPortSettings();
        // Leaves out the menu item, the focus call and the question about a running command:
        // start-up has to work without them.
        PortSettingsUi ui;
        ui.baudRateList = &list;
        ui.statusLine = &status;
        ui.portSelection = &view;
        ui.driver = &driver;
        ui.showOpenFailure = [this](PortOpenError error) { openFailures.push_back(error); };
        bindPortSettingsUi(ui);
        fs::remove(directory / settingsFileName);
        if (c.file) writeFile(c.file);
        list = FakeList{};
        view = FakeSelectionView{};
        driver.opens.clear();
        driver.failedOpens = 0;
        openFailures.clear();
        debugLines.clear();

        startUp();

        EXPECT_EQ(portSettings().portNumber, c.port);
        EXPECT_EQ(portSettings().baudRate, c.rate);
        EXPECT_FALSE(portSettings().extendedBaudRates);
        EXPECT_EQ(status.text, c.statusLine);
        EXPECT_EQ(view.visible, c.selectionShown);
        // One attempt even when it fails: no other port is tried in place of the stored one.
        ASSERT_EQ(driver.opens.size(), 1u);
        EXPECT_EQ(driver.opens[0], std::make_pair(c.port, c.rate));
        EXPECT_EQ(portSettings().openPort.isOpen(), !c.selectionShown);
        EXPECT_EQ(openFailures, c.selectionShown ? std::vector<PortOpenError>{PortOpenError::cannotOpen}
                                                 : std::vector<PortOpenError>{});
        EXPECT_EQ(list.count(), 6);
        // The position in the list, not the rate: 300 is at 0, 2400 at 3 and 9600 at 5.
        EXPECT_EQ(list.selected(), c.mainListSelection);
        std::string started =
            "COM started with port = " + std::to_string(c.port) + "\tbaudrate = " + std::to_string(c.rate);
        // The line is logged for a port that did open; a failed open must not claim a start.
        EXPECT_EQ(logged(started), !c.selectionShown);
        // Reading never writes: no file is made, an odd value stays.
        if (c.file)
            EXPECT_EQ(fileText(), c.file);
        else
            EXPECT_FALSE(fileExists());
    }
}

TEST_F(PortSettingsTest, RestartClosesTheOpenPortBeforeReopening) {
    restartPort();
    ASSERT_TRUE(portSettings().openPort.isOpen());
    // The fake refuses a port that is still held, so opening before closing would leave
    // failedOpens at 1.
    restartPort();
    EXPECT_EQ(driver.closes, 1);
    ASSERT_EQ(driver.devices.size(), 2u);
    EXPECT_TRUE(driver.devices[0]->closed);
    EXPECT_FALSE(driver.devices[1]->closed);
    EXPECT_EQ(driver.failedOpens, 0) << "the port was held while it was opened again";
}

TEST_F(PortSettingsTest, SelectionEnablesUsablePortsAndChecksTheCurrentOne) {
    writeFile("[COM]\nport=3\n");
    restartPort();  // port 3 does not exist: the selection opens
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.enabledPorts(), (std::vector<int>{1, 2, 4, 5}));
    // The check mark follows the stored number and not the probe, so the user sees which port was
    // meant even though it cannot be used.
    EXPECT_EQ(view.checkedPorts(), (std::vector<int>{3})) << "checked although disabled";

    // Shown again after port 7 appeared and a box was ticked by hand.
    cancelPortSelection();
    driver.available.insert(7);
    // Showing the selection probes the ports again and sets all the marks anew, so port 7 becomes
    // enabled and this tick on 5 is gone.
    view.checked[5] = true;
    showPortSelection();
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(view.enabledPorts(), (std::vector<int>{1, 2, 4, 5, 7}));
    EXPECT_EQ(view.checkedPorts(), (std::vector<int>{3}));
    EXPECT_EQ(view.creations, 1) << "the window is made once and reused";
}

TEST_F(PortSettingsTest, OkTakesTheLowestUsableCheckedPort) {
    writeFile("[COM]\nport=3\nbaudrate=2400\n");
    restartPort();
    // The failed open has ticked box 3 for the stored port. With 5 and 2 ticked instead, both
    // usable, the lower one wins.
    view.checked[3] = false;
    view.checked[5] = true;
    view.checked[2] = true;
    confirmPortSelection();

    EXPECT_EQ(portSettings().portNumber, 2);
    EXPECT_TRUE(logged("port changed: old = 3, new = 2"));
    EXPECT_EQ(stored("port"), 2);
    // OK stores the port alone; the rate in the file has to survive.
    EXPECT_EQ(stored("baudrate"), 2400);
    EXPECT_EQ(driver.opens.back(), std::make_pair(2, 2400));
    EXPECT_TRUE(portSettings().openPort.isOpen());
    EXPECT_EQ(status.text, "COM 2: 2400 8 EVEN 1");
    EXPECT_FALSE(view.visible);
}

TEST_F(PortSettingsTest, OkWithoutAUsableCheckedBoxKeepsThePortAndStillWritesIt) {
    writeFile("[COM]\nbaudrate=4800\n");
    startUp();  // port 1, open
    // The "COM - Ports" button: close, show the selection, restart.
    driver.close(portSettings().openPort);
    // Shown between the close and the restart, while port 1 is free. After the restart this
    // program holds it again, so its probe is false by the time OK is pressed.
    showPortSelection();
    restartPort();
    ASSERT_TRUE(portSettings().openPort.isOpen());
    // Box 1 is the open port (its exclusive probe fails); 3 does not exist.
    view.checked[3] = true;
    // Taken after the restart, so that the open caused by OK is the one counted below.
    std::size_t opensBefore = driver.opens.size();
    confirmPortSelection();

    EXPECT_EQ(portSettings().portNumber, 1);
    EXPECT_TRUE(logged("port changed: old = 1, new = 1"));
    // The file had no port entry before; OK writes the number although it did not change.
    EXPECT_EQ(stored("port"), 1);
    EXPECT_EQ(driver.opens.size(), opensBefore + 1) << "the port is reopened";
    EXPECT_TRUE(portSettings().openPort.isOpen());
    EXPECT_FALSE(view.visible);
}

TEST_F(PortSettingsTest, OkIsRefusedWhileACommandUsesThePort) {
    startUp();
    showPortSelection();
    view.checked[2] = true;
    commandRunning = true;
    std::size_t opensBefore = driver.opens.size();
    // Refused as a whole: the window stays up, the port is neither closed nor opened, and nothing
    // is stored.
    confirmPortSelection();
    EXPECT_TRUE(view.visible);
    EXPECT_EQ(portSettings().portNumber, 1);
    EXPECT_EQ(driver.opens.size(), opensBefore);
    EXPECT_EQ(driver.closes, 0);
    EXPECT_FALSE(fileExists());

    commandRunning = false;
    // The tick on 2 is still there, so the same OK now goes through. Box 1 belongs to the held
    // port, whose probe is false, so 2 is the lowest usable one.
    confirmPortSelection();
    EXPECT_EQ(portSettings().portNumber, 2);
}

TEST_F(PortSettingsTest, CancelOnlyHides) {
    startUp();
    showPortSelection();
    view.checked[2] = true;
    cancelPortSelection();
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(portSettings().portNumber, 1);
    EXPECT_EQ(driver.opens.size(), 1u);
    // Even the settings file is not created, although box 2 was ticked.
    EXPECT_FALSE(fileExists());
}

TEST_F(PortSettingsTest, SelectionThatCannotBeMadeShowsTheErrorBox) {
    view.createFails = true;
    writeFile("[COM]\nport=9\n");
    restartPort();
    EXPECT_EQ(selectionFailures, std::vector<int>{1407});
    EXPECT_FALSE(view.visible);
    // The stored port stays in force and in the status line even though it is not open and no
    // other can be picked.
    EXPECT_EQ(portSettings().portNumber, 9);
    EXPECT_EQ(status.text, "COM 9: 9600 8 EVEN 1");
}

// The failure box of an open has no owner: a port confirmed in the selection
// while it is up is restarted at once, and the restart that showed the box
// must not store its failed open over it. From the "COM - Ports" button and
// from a baud-rate choice.
TEST_F(PortSettingsTest, PortConfirmedDuringAFailedOpenStaysOpen) {
    struct Case {
        const char* entry;
        // A plain function pointer: the entries below capture nothing and reach the settings
        // through their free functions.
        void (*enter)();
        std::int32_t rate;
    };
    const Case cases[] = {
        {"COM - Ports",
         [] {
             showPortSelection();
             restartPort();
         },
         9600},
        {"baud-rate choice", [] { applyBaudRateChoice(); }, 2400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        fs::remove(directory / settingsFileName);
        writeFile("[COM]\nport=3\n");  // COM 3 does not exist
        // This open fails as well, but before onFailedOpen is set, so it does not count among the
        // failures below.
        startUp();
        // Position 3 is 2400. The baud-rate case reads it from the list; the button case does not
        // look at the list and stays at 9600.
        list.select(3);
        int failures = 0;
        onFailedOpen = [&] {
            // Acts on the first failure alone. Should the inner restart fail too, confirming again
            // from here could go on without end; the count checked below shows that it did not
            // fail.
            if (failures++ > 0) return;
            view.checked[2] = true;
            // Runs inside the restart that is still reporting its failure: port 2 is stored and
            // opened before that outer restart goes on.
            confirmPortSelection();
        };
        c.enter();
        // The action refers to the local failures counter, so it must not outlive this round.
        onFailedOpen = nullptr;

        EXPECT_EQ(failures, 1);
        EXPECT_EQ(stored("port"), 2);
        EXPECT_EQ(status.text, "COM 2: " + std::to_string(c.rate) + " 8 EVEN 1");
        ASSERT_TRUE(portSettings().openPort.isOpen()) << "the confirmed port was thrown away";
        // The newest device is the one the inner restart opened. An outer restart that stored its
        // own result afterwards would leave an empty port here.
        EXPECT_EQ(portSettings().openPort.device, driver.devices.back());
        EXPECT_FALSE(driver.devices.back()->closed);
        EXPECT_FALSE(view.visible);
        // Back to a fresh state for the next case, with the bindings renewed after the reset and
        // an empty list for startUp to fill.
        resetPortSettings();
        bindPortSettingsUi(bindings());
        list = FakeList{};
    }
}

TEST_F(PortSettingsTest, RestartTellsWhetherTheStoredPortIsUsable) {
    // Without a file the port is 1, which exists. The next restart reads the file again and finds
    // port 3, which does not.
    EXPECT_EQ(restartPort(), PortCheck::usable);
    writeFile("[COM]\nport=3\n");
    EXPECT_EQ(restartPort(), PortCheck::unusable);
    EXPECT_TRUE(view.visible);
}

// "Schnelle Buszeiten": off without a file, stored as fasttiming=1/0 by the
// menu command with its check mark, read again by every restart.
TEST_F(PortSettingsTest, FastTimingIsStoredAndReadBack) {
    FakeMenuItem fastMenu;
    // Binds once more with the additional menu item; SetUp has bound the fakes without it.
    PortSettingsUi ui = bindings();
    ui.fastTimingMenuItem = &fastMenu;
    bindPortSettingsUi(ui);
    startUp();
    showFastTiming();
    EXPECT_FALSE(portSettings().fastTiming);
    EXPECT_FALSE(fastMenu.checked);
    // Showing the state writes nothing; the file appears with the first toggle.
    EXPECT_FALSE(fileExists());

    const std::size_t opensBefore = driver.opens.size();
    toggleFastTiming();
    EXPECT_TRUE(portSettings().fastTiming);
    EXPECT_TRUE(fastMenu.checked);
    EXPECT_EQ(stored("fasttiming"), 1);
    EXPECT_EQ(driver.opens.size(), opensBefore) << "the port is not touched";
    // Reads the file again, so the value has to come back from there rather than just stay in
    // memory.
    restartPort();
    EXPECT_TRUE(portSettings().fastTiming);

    toggleFastTiming();
    EXPECT_EQ(stored("fasttiming"), 0);
    // Replaces the file without telling the settings. The restart takes the value over, and
    // showFastTiming then brings the check mark into line with it.
    writeFile("[COM]\nfasttiming=1\n");
    restartPort();
    showFastTiming();
    EXPECT_TRUE(portSettings().fastTiming);
    EXPECT_TRUE(fastMenu.checked);
}

struct ChoiceCase {
    bool extended;
    int selection;
    int newRate;
};

// Positions 6 and 7 exist only after the extended rates were appended, so those rows switch them
// on first.
constexpr ChoiceCase choiceCases[] = {
    {false, 3, 2400}, {false, 0, 300},  {false, -1, 9600},  // the list closed without a choice: same rate again
    {true, 7, 38400}, {true, 6, 19200},
};

TEST_F(PortSettingsTest, BaudRateChoiceIsStoredAndThePortReopened) {
    for (const ChoiceCase& c : choiceCases) {
        SCOPED_TRACE(c.selection);
        fs::remove(directory / settingsFileName);
        writeFile("[COM]\nport=2\n");
        list = FakeList{};
        menu.checked = false;
        // The settings are not reset between the rows, so the flag is put back by hand to match
        // the new list of six and the cleared check mark.
        portSettings().extendedBaudRates = false;
        startUp();
        if (c.extended) toggleExtendedBaudRates();
        list.select(c.selection);
        // Cleared after start-up, so that the line found below comes from the choice.
        debugLines.clear();
        std::size_t opensBefore = driver.opens.size();
        int focusBefore = focusCalls;

        applyBaudRateChoice();

        // The old rate is 9600 in every row because the file written above has no baudrate entry.
        EXPECT_TRUE(logged("baudrate changed: old = 9600, new = " + std::to_string(c.newRate)));
        EXPECT_EQ(stored("baudrate"), c.newRate);
        EXPECT_EQ(stored("port"), 2);
        EXPECT_EQ(portSettings().baudRate, c.newRate);
        ASSERT_EQ(driver.opens.size(), opensBefore + 1);
        EXPECT_EQ(driver.opens.back(), std::make_pair(2, c.newRate));
        EXPECT_TRUE(portSettings().openPort.isOpen());
        // Choosing from the list takes the keyboard focus, and it is handed back to the main
        // window once for each choice.
        EXPECT_EQ(focusCalls, focusBefore + 1);
    }
}

struct ExtendedCase {
    int entries;
    int selection;
    bool on;
    int entriesAfter;
    int selectionAfter;
};

// The first two numbers are the state before the call and the last two the state after it. A
// selection among the first six entries survives both directions.
constexpr ExtendedCase extendedCases[] = {
    {6, 5, true, 8, 5},   {8, 7, true, 8, 7},  // on twice appends once
    {8, 6, false, 6, -1},                      // the selected 19200 is deleted
    {8, 3, false, 6, 3},  {6, 2, false, 6, 2},
};

TEST(BaudRateLists, ExtendedRatesAreAppendedAndRemovedOnlyOnce) {
    for (const ExtendedCase& c : extendedCases) {
        // Marks the row in a failure message: 8 entries with 6 selected give 86.
        SCOPED_TRACE(c.entries * 10 + c.selection);
        FakeList list;
        fillBaudRateList(list);
        if (c.entries == 8) setExtendedBaudRates(list, true);
        ASSERT_EQ(list.count(), c.entries);
        list.select(c.selection);

        setExtendedBaudRates(list, c.on);

        EXPECT_EQ(list.count(), c.entriesAfter);
        EXPECT_EQ(list.selected(), c.selectionAfter);
        // The entries must stay in the order of baudRateTable, so that a position in the list is
        // also the index of its rate in the table.
        for (int i = 0; i < list.count(); ++i) EXPECT_EQ(list.items[i], baudRateTable[i].text);
    }
    FakeList list;
    fillBaudRateList(list);
    EXPECT_EQ(list.items, (std::vector<std::string>{"300", "600", "1200", "2400", "4800", "9600"}));
    setExtendedBaudRates(list, true);
    EXPECT_EQ(list.items[6], "19200");
    EXPECT_EQ(list.items[7], "38400");
}

TEST(BaudRateLists, SelectingARateTheListDoesNotHoldLeavesNoSelection) {
    FakeList list;
    fillBaudRateList(list);
    selectBaudRate(list, 2400);
    EXPECT_EQ(list.selected(), 3);
    // 19200 is a known rate, but its entry is not in the list yet, so the earlier selection is
    // dropped instead of left on 2400. Once the extended rates are appended the same call finds it
    // at 6.
    selectBaudRate(list, 19200);
    EXPECT_EQ(list.selected(), -1);
    setExtendedBaudRates(list, true);
    selectBaudRate(list, 19200);
    EXPECT_EQ(list.selected(), 6);
    // An unknown rate also clears a selection that was valid before.
    selectBaudRate(list, 1234);
    EXPECT_EQ(list.selected(), -1);
}

TEST_F(PortSettingsTest, TogglingExtendedRatesNeverTouchesThePort) {
    writeFile("[COM]\nport=1\nbaudrate=19200\n");
    startUp();
    EXPECT_EQ(list.selected(), -1) << "19200 is not in the list of six";
    std::size_t opensBefore = driver.opens.size();

    toggleExtendedBaudRates();
    EXPECT_TRUE(menu.checked);
    EXPECT_TRUE(portSettings().extendedBaudRates);
    EXPECT_EQ(list.count(), 8);
    EXPECT_EQ(list.selected(), -1) << "switching on selects nothing";
    // Selected explicitly so that switching off has to delete the selected entry, which leaves the
    // list without a selection.
    selectBaudRate(list, 19200);

    toggleExtendedBaudRates();
    EXPECT_FALSE(menu.checked);
    EXPECT_FALSE(portSettings().extendedBaudRates);
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.selected(), -1);

    // The rate in force does not follow the list: it stays 19200 and the port stays open, although
    // the list can no longer show it.
    EXPECT_EQ(portSettings().baudRate, 19200);
    EXPECT_TRUE(portSettings().openPort.isOpen());
    EXPECT_EQ(driver.opens.size(), opensBefore);
    EXPECT_EQ(driver.closes, 0);
}

}  // namespace
