// The latency timer of a USB serial adapter, where its driver keeps it in the
// registry: the FTDI driver stores LatencyTimer (ms) in the Device Parameters
// of each port it makes, beside the PortName it gave it. Only read, never set:
// changing it needs administrator rights and the Device Manager says how.
#pragma once

#include <windows.h>

#include <string>

#include "platform/failure.h"

namespace ecm::windows {

// Where the FTDI driver lists its devices under HKEY_LOCAL_MACHINE.
inline constexpr wchar_t kAdapterDevicesKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS";

// The latency timer in ms of the adapter that is `port`, found under
// root\devicesKey\<device>\<instance>\Device Parameters. A Failure when no
// adapter there is that port (another driver's port, a PC UART) or it keeps
// no timer.
Result<unsigned long> adapterLatencyMs(const std::string& port, HKEY root = HKEY_LOCAL_MACHINE,
                                       const wchar_t* devicesKey = kAdapterDevicesKey);

}  // namespace ecm::windows
