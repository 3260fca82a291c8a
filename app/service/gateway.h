#pragma once
// The M-Bus/Ethernet gateway as a port of the window: instead of a COM port
// the program connects to a transparent gateway (host and port, section
// "Gateway" of Quorvel.ini: "use" 0/1, "host", "port"), through the same TCP
// device as quorvel-cli --tcp. The port selection window gets a button that
// opens the gateway dialog. User-interface thread only.

#include <windows.h>

#include <string>

class PortDriver;
struct PortHandle;

struct GatewaySetting {
    bool use = false;
    std::string host;  // a host name or IPv4 address, checked before it is stored
    int port = 0;      // 1..65535
};

GatewaySetting loadGatewaySetting();
void storeGatewaySetting(const GatewaySetting& setting);

// The driver the window's settings use: while the gateway is chosen, a port
// is the gateway connection (every port number probes usable, the rate is
// the gateway's line); otherwise `inner` (null: the system's serial driver).
PortDriver& gatewayPortDriver(PortDriver* inner);

// True when the port is the open gateway connection: commands on it take the
// TCP allowance of the fast bus timing.
bool portIsGateway(const PortHandle& port);

// The window's line as the saved reports name it: "COM 1, 9600 Baud", or
// "Gateway 192.168.1.50:10001, 2400 Baud" while the gateway is chosen.
std::string lineDescription();

// Adds the "M-Bus/Ethernet-Gateway…" button to the port selection window once
// it exists (after showPortSelection).
void addGatewayEntry();

// The gateway dialog (modal, owned by `owner`); true when a setting was
// stored and the port restarted.
bool openGatewayDialog(HWND owner);
