/*
 * Walks two levels of subkeys, device and then instance, under the given registry key and returns
 * the LatencyTimer of the first instance whose PortName is the wanted port. Each key is held by an
 * OpenKey that is tested before use, so an early return or continue in the nested loops closes
 * what was opened. A missing value or one of the wrong type reads as false, which the search takes
 * as no match or no timer.
 */
#include "platform/windows/latency_timer.h"

#include <iterator>
#include <vector>

#include "platform/windows/serial_rules.h"
#include "platform/windows/system_text.h"

namespace ecm::windows {
namespace {

// A registry key open for reading, closed with its scope.
class OpenKey {
  public:
    OpenKey(HKEY parent, const std::wstring& name) {
        if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~OpenKey() {
        if (key_ != nullptr)
            static_cast<void>(RegCloseKey(key_));  // a read-only key: nothing to lose
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;

    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

    // The names of the subkeys, in the registry's order.
    std::vector<std::wstring> subkeys() const {
        std::vector<std::wstring> names;
        for (DWORD i = 0;; ++i) {
            wchar_t name[256];  // the longest key name the registry allows, and its end
            // Going in, the room in characters with the end; coming out, the name's length without
            // it. So it must be set afresh for each call.
            DWORD length = static_cast<DWORD>(std::size(name));
            if (RegEnumKeyExW(key_, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS)
                return names;  // ERROR_NO_MORE_ITEMS, or a key that went away meanwhile
            names.emplace_back(name, length);
        }
    }

  private:
    HKEY key_ = nullptr;
};

bool readText(HKEY key, const wchar_t* value, std::wstring& text) {
    // A value that needs more than 64 characters fails with ERROR_MORE_DATA and reads as false.
    wchar_t buffer[64];
    DWORD bytes = sizeof buffer;
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return false;
    // The byte count includes a stored end: "COM4" with one is 10 bytes, so 5 characters, cut to 4
    // below.
    text.assign(buffer, bytes / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return true;
}

bool readNumber(HKEY key, const wchar_t* value, unsigned long& number) {
    DWORD data = 0;
    DWORD bytes = sizeof data;
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(&data), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return false;
    // Written only on success; a failed read leaves the caller's number as it was.
    number = data;
    return true;
}

}  // namespace

Result<unsigned long> adapterLatencyMs(const std::string& port, HKEY root,
                                       const wchar_t* devicesKey) {
    const OpenKey devices(root, devicesKey);
    if (devices) {
        for (const std::wstring& device : devices.subkeys()) {
            const OpenKey deviceKey(devices.get(), device);
            if (!deviceKey) continue;
            for (const std::wstring& instance : deviceKey.subkeys()) {
                const OpenKey parameters(deviceKey.get(), instance + L"\\Device Parameters");
                std::wstring name;
                if (!parameters || !readText(parameters.get(), L"PortName", name) ||
                    !samePort(narrow(name), port))
                    continue;
                unsigned long ms = 0;
                if (readNumber(parameters.get(), L"LatencyTimer", ms)) return ms;
                // The port is found, so the search ends here without trying further instances.
                return Failure{port + ": its driver keeps no latency timer"};
            }
        }
    }
    return Failure{port + ": no adapter of a driver that keeps a latency timer"};
}

}  // namespace ecm::windows
