#pragma once
// "Optionen > Protokoll in Datei": the debug protocol, every line with its
// time stamp, also into "Quorvel-YYYYMMDD.log" beside "Quorvel.ini" (one
// file per day, appended to). Stored in the INI as "protocolfile" (section
// "COM"), off by default. The debugger output goes on as before.

#include <string>

// Start-up: installs the protocol sink (once) and takes the stored setting.
void startProtocolFile();

// Menu command: switches the option, stores it and sets the check mark.
void toggleProtocolFile();

bool protocolFileEnabled();

// The lines one message of the protocol becomes in the file: the time stamp
// "HH:MM:SS.mmm ", the message, CR LF; a message with line breaks inside
// gives one stamped line per part, empty parts none.
std::string protocolFileLines(const char* text, int hour, int minute, int second, int millisecond);

// The path of today's protocol file.
std::string protocolFilePath();
