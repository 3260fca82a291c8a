// Any bytes as a capture for `decode --file`. Every report names a line the
// input has, in order, at most one report per line, and every line with a
// NUL byte that is not too long is reported as an error of its own: no line
// is merged into another and the line numbers stay right.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/decode_command.h"
#include "cli/subcommand.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// The number after {"line": at the start of a JSON Lines object, -1 when none.
long lineNumberOf(const std::string& object) {
    static const std::string prefix = "{\"line\": ";
    if (object.compare(0, prefix.size(), prefix) != 0) return -1;
    long number = 0;
    std::size_t i = prefix.size();
    if (i >= object.size() || object[i] < '0' || object[i] > '9') return -1;
    for (; i < object.size() && object[i] >= '0' && object[i] <= '9'; ++i) number = number * 10 + (object[i] - '0');
    return number;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The capture goes through a file, as decode --file reads it.
    static const std::string path = "/tmp/quorvel_capture_fuzz_" + std::to_string(::getpid());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 0;
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);

    // The lines of the input as the reader must see them: "\n" ends a line,
    // every other byte belongs to it.
    std::vector<std::string> lines;
    std::string current;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            lines.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    if (!current.empty()) lines.push_back(current);

    CommandIo io;
    const int status = runDecodeCommand({"--json", "--file", path}, io);
    require(status == 0 || status == 1 || status == 2);

    std::vector<bool> reported(lines.size() + 1, false);
    long previous = 0;
    std::size_t start = 0;
    while (start < io.out.size()) {
        std::size_t end = io.out.find('\n', start);
        require(end != std::string::npos);  // every object ends its line
        const std::string object = io.out.substr(start, end - start);
        start = end + 1;
        const long number = lineNumberOf(object);
        require(number >= 1 && number <= static_cast<long>(lines.size()));
        require(number > previous);
        previous = number;
        reported[static_cast<std::size_t>(number)] = true;
        const std::string& line = lines[static_cast<std::size_t>(number - 1)];
        const bool nul = line.find('\0') != std::string::npos;
        if (nul && line.size() <= 8192) {
            require(object == "{\"line\": " + std::to_string(number) + ", \"error\": \"NUL byte in the line\"}");
        }
    }
    for (std::size_t n = 1; n <= lines.size(); ++n) {
        const std::string& line = lines[n - 1];
        if (line.find('\0') != std::string::npos) require(reported[n]);
    }
    return 0;
}
