#include "serial/serial_port_win32.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "mbus/core/debug_protocol.h"
#include "serial/serial_port.h"

// The Win32 back end: CreateFileA on the COM device, SetCommState,
// SetCommTimeouts, SetupComm, synchronous ReadFile/WriteFile, PurgeComm and
// CloseHandle.

namespace {

constexpr const char* deviceNames[lastPortNumber] = {
    "COM1",         "COM2",         "COM3",         "COM4",         "COM5",         "COM6",         "COM7",
    "COM8",         "COM9",         "\\\\.\\COM10", "\\\\.\\COM11", "\\\\.\\COM12", "\\\\.\\COM13", "\\\\.\\COM14",
    "\\\\.\\COM15", "\\\\.\\COM16", "\\\\.\\COM17", "\\\\.\\COM18", "\\\\.\\COM19", "\\\\.\\COM20", "\\\\.\\COM21",
    "\\\\.\\COM22", "\\\\.\\COM23", "\\\\.\\COM24", "\\\\.\\COM25", "\\\\.\\COM26", "\\\\.\\COM27", "\\\\.\\COM28",
    "\\\\.\\COM29", "\\\\.\\COM30", "\\\\.\\COM31", "\\\\.\\COM32",
};

// GetLastError values of ReadFile/WriteFile after which the COM device is no
// longer there: an unplugged USB converter answers one of these, depending on
// its driver, from then on. Wine answers ERROR_NOT_READY once the far side of
// the terminal it maps the port to has hung up.
constexpr DWORD goneErrors[] = {
    ERROR_ACCESS_DENIED,         // 5: the handle of a removed device (delete pending)
    ERROR_NOT_READY,             // 21
    ERROR_BAD_COMMAND,           // 22
    ERROR_GEN_FAILURE,           // 31
    ERROR_DEV_NOT_EXIST,         // 55: the device is no longer available
    ERROR_OPERATION_ABORTED,     // 995
    ERROR_DEVICE_NOT_CONNECTED,  // 1167
    ERROR_DEVICE_REMOVED,        // 1617
};

// One open COM handle. The port settings close it on the user-interface
// thread while a worker may still hold a copy of the SerialPort. A read or
// write registers itself under the mutex and runs the call outside it; close
// marks the device closed, purges (which also aborts a write in progress),
// waits until no call is left and only then releases the handle, so no call
// ever uses a released or reused handle.
class ComDevice final : public PortDevice {
public:
    explicit ComDevice(HANDLE handle) : handle_(handle) {}
    ~ComDevice() override { close(); }

    bool write(const std::uint8_t* bytes, int count) override {
        HANDLE handle;
        if (!enter(handle)) {
            noteResult(ERROR_INVALID_HANDLE);
            debugProtocol("Error in WriteFile- Function.\nError nr. %d\n", static_cast<int>(ERROR_INVALID_HANDLE));
            return false;
        }
        DWORD taken = 0;
        BOOL ok = WriteFile(handle, bytes, static_cast<DWORD>(count), &taken, nullptr);
        DWORD error = ok ? 0 : GetLastError();
        leave();
        noteResult(error);
        if (static_cast<int>(taken) != count)
            debugProtocol("Bytes zu senden = %d / gesendet = %d\n", count, static_cast<int>(taken));
        if (!ok) {
            debugProtocol("Error in WriteFile- Function.\nError nr. %d\n", static_cast<int>(error));
            return false;
        }
        return true;
    }

    bool read(std::uint8_t* buffer, int capacity, int& count) override {
        count = 0;
        HANDLE handle;
        if (!enter(handle)) {
            noteResult(ERROR_INVALID_HANDLE);
            debugProtocol("Error in ReadFile- Function.\nError nr. %d\n", static_cast<int>(ERROR_INVALID_HANDLE));
            return false;
        }
        DWORD taken = 0;
        DWORD wanted =
            capacity < SerialPort::readChunk ? static_cast<DWORD>(capacity) : static_cast<DWORD>(SerialPort::readChunk);
        BOOL ok = ReadFile(handle, buffer, wanted, &taken, nullptr);
        DWORD error = ok ? 0 : GetLastError();
        leave();
        noteResult(error);
        if (!ok) {
            debugProtocol("Error in ReadFile- Function.\nError nr. %d\n", static_cast<int>(error));
            return false;
        }
        count = static_cast<int>(taken);
        return true;
    }

    void close() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (handle_ == INVALID_HANDLE_VALUE) return;
        HANDLE handle = handle_;
        if (!closing_) {
            closing_ = true;
            // Discard what is not sent and not read yet, and end a write
            // that is still waiting for the driver.
            PurgeComm(handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        }
        callsDone_.wait(lock, [this] { return calls_ == 0; });
        if (handle_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(handle);
        handle_ = INVALID_HANDLE_VALUE;
    }

    PortFailureInfo lastFailure() const override {
        return {static_cast<PortFailure>(failureKind_.load()), failureError_.load()};
    }

private:
    void noteResult(DWORD error) {
        failureError_ = static_cast<int>(error);
        failureKind_ = static_cast<std::int32_t>(win32FailureOf(error));
    }

    bool enter(HANDLE& handle) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (closing_ || handle_ == INVALID_HANDLE_VALUE) return false;
        ++calls_;
        handle = handle_;
        return true;
    }

    void leave() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (--calls_ == 0) callsDone_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable callsDone_;
    HANDLE handle_;
    bool closing_ = false;
    int calls_ = 0;  // reads and writes in progress
    // Written by the thread that reads and writes, read by anyone.
    std::atomic<std::int32_t> failureKind_{static_cast<std::int32_t>(PortFailure::None)};
    std::atomic<int> failureError_{0};
};

}  // namespace

PortFailure win32FailureOf(DWORD error) {
    if (error == 0) return PortFailure::None;
    for (DWORD gone : goneErrors) {
        if (gone == error) return PortFailure::Gone;
    }
    return PortFailure::Other;
}

void fillLineSettings(DCB& settings, std::int32_t baudRate) {
    std::memset(&settings, 0, sizeof settings);
    settings.BaudRate = static_cast<DWORD>(baudRate);
    settings.ByteSize = 8;
    settings.Parity = EVENPARITY;
    settings.StopBits = ONESTOPBIT;
    settings.fParity = 0;
    settings.fBinary = 0;
    settings.fOutxCtsFlow = 0;
    settings.fOutxDsrFlow = 0;
    settings.fDsrSensitivity = 0;
    settings.fDtrControl = DTR_CONTROL_DISABLE;
    settings.fRtsControl = RTS_CONTROL_DISABLE;
    settings.fOutX = 0;
    settings.fInX = 0;
    settings.fTXContinueOnXoff = 0;
    settings.fAbortOnError = 0;
}

void fillTimeouts(COMMTIMEOUTS& timeouts) {
    std::memset(&timeouts, 0, sizeof timeouts);
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = 0;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
}

const char* portDeviceName(int portNumber) {
    if (portNumber < 1 || portNumber > lastPortNumber) return nullptr;
    return deviceNames[portNumber - 1];
}

bool SerialPort::probe(int portNumber) {
    const char* name = portDeviceName(portNumber);
    if (name == nullptr) return false;
    HANDLE handle = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    CloseHandle(handle);
    return true;
}

PortOpenResult SerialPort::open(int portNumber, std::int32_t baudRate) {
    const char* name = portDeviceName(portNumber);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (name != nullptr)
        handle = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const int error = name ? static_cast<int>(GetLastError()) : ERROR_FILE_NOT_FOUND;
        return {SerialPort{}, PortOpenError::cannotOpen, error};
    }
    // A step that fails closes the port and says which step and why.
    auto failed = [handle](PortOpenError step) {
        const int error = static_cast<int>(GetLastError());
        CloseHandle(handle);
        return PortOpenResult{SerialPort{}, step, error};
    };

    DCB settings;
    fillLineSettings(settings, baudRate);
    if (!SetCommState(handle, &settings)) return failed(PortOpenError::lineSettings);

    COMMTIMEOUTS timeouts;
    fillTimeouts(timeouts);
    if (!SetCommTimeouts(handle, &timeouts)) return failed(PortOpenError::timeouts);

    if (!SetupComm(handle, serialQueueSize, serialQueueSize)) return failed(PortOpenError::queues);

    return {SerialPort::attach(std::make_shared<ComDevice>(handle)), PortOpenError::none};
}

std::string portErrorText(int systemError) {
    if (systemError == 0) return "unknown error";
    char text[512] = "";
    // In English where the system has it, else in the system's language.
    DWORD length = 0;
    for (const DWORD language : {DWORD{MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)}, DWORD{0}}) {
        length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(systemError), language, text, sizeof text, nullptr);
        if (length != 0) break;
    }
    std::string message(text, length);
    // The system's text ends in a line break (and mostly a full stop).
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    if (message.empty()) message = "system error " + std::to_string(systemError);
    return message;
}
