/*
 * Runs the connection test in a straight line: parse the arguments, open the bus, let the
 * session's engine run one command object, then turn its response into a line of text and an exit
 * code.
 */
#include "cli/hello_command.h"

#include <cstring>

#include "cli/bus_session.h"
#include "mbus/link/command_catalogue.h"

namespace {

constexpr CommandSyntax helloSyntax = {
    "hello",
    "",
    0,
    false,
    false,
    "Connection test: a link reset to every device (SND_NKE to address 254), sent twice as the\n"
    "window does; the second answer decides. Prints OK (one clean acknowledge), No Answer\n"
    "(silence) or Unknown (anything else, e.g. several devices answering at once).\n"
    "Exit code 0 for OK and Unknown (the bus answered), 1 for No Answer (also when the port\n"
    "was lost, which is named on standard error).\n"};

}  // namespace

int runHelloCommand(const std::vector<std::string>& args, CommandIo& io) {
    ParsedCommandLine parsed;
    const int early = prepareCommand(args, helloSyntax, io, parsed);
    // Zero is a finished run too, so only a negative value means that parsing went well and the
    // command goes on.
    if (early >= 0) return early;

    CliOutput output(io);
    BusSession session(output, parsed.bus);
    int exitCode = exitSuccess;
    if (!session.openOrReport("hello", exitCode)) return exitCode;
    auto command = newBusCommand();
    session.fill(*command, CommandKind::Hallo, "", 0);
    session.engine().runConnectionTest(*command);
    output.out(std::string(responseText(command->response)) + "\n");
    // The response line is already in the output here; a lost port adds its reason on the error
    // side and gives exitNoAnswer whatever the response was.
    if (command->portLost) {
        output.err("quorvel-cli hello: " + session.portLostText(*command) + "\n");
        return exitNoAnswer;
    }
    return command->response == CommandResponse::NoAnswer ? exitNoAnswer : exitSuccess;
}
